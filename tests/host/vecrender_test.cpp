// The render action of Vorlane3_Vectors, driven through the stand-in host.
#include <cmath>

#include "tests/host/vecrender_fixture.h"
#include "tests/support/fpcontrol.h"

namespace vecrender_test
{

using namespace hosttest;
using testhost::HostOptions;

namespace {

HostOptions Named(const char* name, unsigned cpus = 4)
{
    HostOptions o;
    o.name = name;
    o.numCPUs = cpus;
    return o;
}

// A frame with some texture in every channel but alpha (opaque).
float Texture(int x, int y, int c)
{
    if (c == 3) return 1.0f;
    return (float)(0.5 + 0.45 * std::sin(0.9 * x + 1.7 * y + 2.1 * c));
}

// The blurred value of pixel x of a row under a horizontal half vector of `half` whole pixels,
// by the renderer's rule: the mean of the pixels x - half .. x + half that lie in the row, summed
// forwards from x then backwards, stored as the depth stores it.
float SmearedAlongRow(const Frame& src, int x, int y, int c, int half)
{
    float sum = 0.0f, count = 0.0f;
    for (int k = 0; k <= half && x + k < src.width; ++k, count += 1.0f) sum += Raw(src, x + k, y, c);
    for (int k = 1; k <= half && x - k >= 0; ++k, count += 1.0f) sum += Raw(src, x - k, y, c);
    float mean = sum * (1.0f / count);
    if (src.depth == Depth::Float) return mean;
    float t = mean + 0.5f;
    return t < 0.0f ? 0.0f : t > Full(src.depth) ? Full(src.depth) : std::trunc(t);
}

}  // namespace

TEST(VectorsRender, VerticalBarIsSmearedAlongItsVectorsOnly)
{
    // vectors coding (+10, 0) at full alpha, amount 1: every pixel becomes the mean of the 11
    // pixels around it in its row (fewer at the frame's edges); columns do not mix
    // (the vectors' depth is free: float vectors drive every Source depth alike)
    const Layout layouts[] = {{0, false}, {12, true}};
    for (Depth d : kAllDepths)
        for (Depth vd : {d, Depth::Float})
            for (const Layout& l : layouts) {
                VectorScene sc;
                const int w = 29, h = 5;
                Frame src = MakeFrame(
                    w, h, d, [](int x, int, int c) { return c == 3               ? 1.0f
                                                            : x >= 11 && x <= 12 ? 1.0f
                                                                                 : 0.1f * c; }, l);
                sc.SetSource(src);
                sc.SetVectors(MakeVectors(
                    w, h, vd,
                    [](int, int) {
                        return Vector{1, 0, 1};
                    },
                    l));
                sc.SetOutputLike(src, Layout{4, !l.negativeRows});
                ASSERT_EQ(sc.Render(), kOfxStatOK);
                const Frame& out = sc.Output();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(Raw(out, x, y, c), SmearedAlongRow(src, x, y, c, 5))
                                << DepthLabel(d) << " vectors " << DepthLabel(vd) << " pad " << l.padBytes << " at "
                                << x << "," << y << " c" << c;
            }
}

TEST(VectorsRender, VectorScaleXZeroGivesTheSource)
{
    for (Depth d : kAllDepths) {
        VectorScene sc;
        sc.SetParam("valVecScaleX", 0.0);
        Frame src = MakeFrame(20, 6, d, Texture);
        sc.SetSource(src);
        sc.SetVectors(MakeVectors(20, 6, d, [](int x, int) { return Vector{x % 2 ? 0.8 : -1.0, 0, 1}; }));
        sc.SetOutputLike(src, Layout{8, true});
        ASSERT_EQ(sc.Render(), kOfxStatOK);
        EXPECT_EQ(Components(sc.Output()), Components(src)) << DepthLabel(d);
    }
}

TEST(VectorsRender, HoleOfInvalidVectorsIsFilledFromItsSurroundings)
{
    // a uniform field of (+10, +5) with a hole of alpha-0 vectors (coding no motion) in the middle
    // renders like the field without the hole
    for (Depth d : kAllDepths) {
        const int w = 24, h = 20;
        Frame src = MakeFrame(w, h, d, Texture);
        auto field = [](bool hole) {
            return [hole](int x, int y) {
                bool inHole = hole && x >= 9 && x < 14 && y >= 7 && y < 12;
                return inHole ? Vector{0, 0, 0} : Vector{1, 0.5, 1};
            };
        };
        std::vector<float> results[2];
        for (int hole = 0; hole < 2; ++hole) {
            VectorScene sc;
            sc.SetSource(src);
            sc.SetVectors(MakeVectors(w, h, d, field(hole == 1)));
            sc.SetOutputLike(src);
            ASSERT_EQ(sc.Render(), kOfxStatOK);
            results[hole] = Components(sc.Output());
        }
        EXPECT_EQ(results[1], results[0]) << DepthLabel(d);
        EXPECT_NE(results[0], Components(src)) << DepthLabel(d) << ": the field blurs";
    }
}

TEST(VectorsRender, RenderScaleShortensTheVectorsNotTheAmount)
{
    // a render at scale (sx, sy) with vector scales (a, b) equals a full-scale render with vector
    // scales (a sx, b sy); the amount (0.7 here) is the same in both
    struct Case {
        double renderScale, scaleX, scaleY;
    };
    const Case cases[] = {{0.5, 1, 1}, {0.5, 1, 2}};
    for (Depth d : kAllDepths)
        for (const Case& c : cases) {
            const int w = 26, h = 18;
            Frame src = MakeFrame(w, h, d, Texture);
            Frame vec = MakeVectors(w, h, d, [](int x, int y) { return Vector{0.9, -0.6 + 0.02 * (x + y), 1}; });
            auto render = [&](double scale, double vx, double vy) {
                VectorScene sc;
                sc.SetParam("valMBAmount", 0.7);
                sc.SetParam("valVecScaleX", vx);
                sc.SetParam("valVecScaleY", vy);
                sc.SetSource(src);
                sc.SetVectors(vec);
                sc.SetOutputLike(src);
                EXPECT_EQ(sc.Render(1, scale, scale), kOfxStatOK);
                return Components(sc.Output());
            };
            std::vector<float> reduced = render(c.renderScale, c.scaleX, c.scaleY);
            EXPECT_EQ(reduced, render(1, c.scaleX * c.renderScale, c.scaleY * c.renderScale)) << DepthLabel(d);
            EXPECT_NE(reduced, render(1, c.scaleX, c.scaleY)) << DepthLabel(d);
        }
}

TEST(VectorsRender, FillsAndStatusesOfEveryRefusal)
{
    enum Fill { kBlack, kRed, kOrange, kUntouched, kNone };
    struct Case {
        const char* what;
        std::function<void(VectorScene&, const Frame& src)> setup;
        double time;
        Fill fill;
        OfxStatus status;
    };
    auto abortAfter = [](long polls) {
        return [polls](VectorScene& sc, const Frame&) { sc.s.host.options.abortAfterPolls = polls; };
    };
    const Case cases[] = {
        {"time past the Source range", [](VectorScene& sc, const Frame& src) { sc.SetSource(src, 0, 4); }, 5, kBlack,
         kOfxStatOK},
        {"time before the Source range", [](VectorScene& sc, const Frame& src) { sc.SetSource(src, 2, 4); }, 1, kBlack,
         kOfxStatOK},
        {"no vector frame",
         [](VectorScene& sc, const Frame&) { sc.s.instance->FindClip(kVecClip)->missingFrames = true; }, 1, kBlack,
         kOfxStatOK},
        {"vectors unconnected", [](VectorScene& sc, const Frame&) { sc.s.instance->SetConnected(kVecClip, false); }, 1,
         kRed, kOfxStatOK},
        {"Source unconnected", [](VectorScene& sc, const Frame&) { sc.s.instance->SetConnected("Source", false); }, 1,
         kRed, kOfxStatOK},
        {"no Source frame",
         [](VectorScene& sc, const Frame&) { sc.s.instance->FindClip("Source")->missingFrames = true; }, 1, kRed,
         kOfxStatOK},
        {"alpha-only Source",
         [](VectorScene& sc, const Frame& src) {
             sc.SetSource(MakeFrame(src.width, src.height, src.depth, Texture, Layout(), 1));
         },
         1, kRed, kOfxStatOK},
        {"alpha-only vectors",
         [](VectorScene& sc, const Frame& src) {
             sc.SetVectors(MakeFrame(src.width, src.height, src.depth, Texture, Layout(), 1));
         },
         1, kRed, kOfxStatOK},
        {"Source of another size",
         [](VectorScene& sc, const Frame& src) {
             sc.SetSource(MakeFrame(src.width - 1, src.height, src.depth, Texture));
         },
         1, kRed, kOfxStatOK},
        {"Source of another depth",
         [](VectorScene& sc, const Frame& src) {
             sc.SetSource(
                 MakeFrame(src.width, src.height, src.depth == Depth::Float ? Depth::Byte : Depth::Float, Texture));
         },
         1, kRed, kOfxStatOK},
        {"abort at once", abortAfter(0), 1, kUntouched, kOfxStatOK},
        {"abort at the next poll", abortAfter(1), 1, kOrange, kOfxStatOK},
        {"abort during the blur", abortAfter(3), 1, kOrange, kOfxStatOK},
        {"no Output frame",
         [](VectorScene& sc, const Frame&) {
             sc.s.instance->FindClip(kOfxImageEffectOutputClipName)->missingFrames = true;
         },
         1, kNone, kOfxStatFailed},
    };
    for (Depth d : kAllDepths)
        for (const Case& c : cases) {
            VectorScene sc;
            Frame src = MakeFrame(18, 6, d, Texture);
            sc.SetSource(src);
            sc.SetVectors(MakeVectors(18, 6, d, [](int, int) { return Vector{0.5, 0.5, 1}; }));
            sc.SetOutputLike(src, Layout{4, true});
            c.setup(sc, src);
            ASSERT_EQ(sc.Render(c.time), c.status) << c.what << " " << DepthLabel(d);
            if (c.fill == kNone) continue;
            const float colours[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0.9f, 0.6f, 0, 1}, {0.25f, 0.25f, 0.25f, 0.25f}};
            const Frame& out = sc.Output(c.time);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_NEAR(out.Get(x, y, ch), colours[c.fill][ch], 0.5f / Full(d) + 1e-6f)
                            << c.what << " " << DepthLabel(d) << " at " << x << "," << y << " c" << ch;
        }
}

TEST(VectorsRender, AlphaOnlyOutputIsRefusedWithTheRedFill)
{
    VectorScene sc;
    Frame src = MakeFrame(10, 4, Depth::Byte, Texture);
    sc.SetSource(src);
    sc.SetVectors(MakeVectors(10, 4, Depth::Byte, [](int, int) { return Vector{1, 0, 1}; }));
    sc.SetOutput(MakeFrame(
        10, 4, Depth::Byte, [](int, int, int) { return 0.25f; }, Layout(), 1));
    ASSERT_EQ(sc.Render(), kOfxStatOK);
    // the fill's first value lands in the only channel; nothing is read as four channels
    EXPECT_EQ(Components(sc.Output()), std::vector<float>(40, 255.0f));
}

TEST(VectorsRender, EveryAllocationFailureAnswersMemoryAndLeavesNothingBehind)
{
    for (Depth d : kAllDepths) {
        Frame src = MakeFrame(20, 40, d, Texture);
        src.premultiplication = kOfxImageUnPreMultiplied;  // the premultiplied copy is one more block
        Frame vec = MakeVectors(20, 40, d, [](int x, int y) { return Vector{0.5, -0.3, (x + y) % 7 ? 1.0 : 0.0}; });
        std::vector<float> good;
        for (long n = 0;; ++n) {
            ASSERT_LT(n, 300) << "never succeeded";
            VectorScene sc;
            sc.SetSource(src);
            sc.SetVectors(vec);
            sc.SetOutputLike(src);
            sc.s.host.options.failAllocAfter = sc.s.host.allocAttempts + n;
            OfxStatus status = sc.Render();
            bool failed = sc.s.host.allocAttempts > sc.s.host.options.failAllocAfter;
            if (!failed) {
                ASSERT_EQ(status, kOfxStatOK);
                good = Components(sc.Output());
                break;
            }
            ASSERT_EQ(status, kOfxStatErrMemory) << DepthLabel(d) << " failing allocation " << n;
        }
        VectorScene sc;
        sc.SetSource(src);
        sc.SetVectors(vec);
        sc.SetOutputLike(src);
        ASSERT_EQ(sc.Render(), kOfxStatOK);
        EXPECT_EQ(Components(sc.Output()), good);
    }
}

TEST(VectorsRender, PremultiplicationFollowsTheHostAndTheFrames)
{
    // the Source is one colour; with vector scale X 0 the Output is the Source as the render
    // sees it, with the Output's alpha convention restored
    struct Case {
        const char* host;
        bool sourceUnpremultiplied, outputUnpremultiplied;
        float expected;  // red of the Output, Source red 0.4 at alpha 0.5
    };
    const Case cases[] = {
        {testhost::kOtherName, true, false, 0.2f},  // premultiplied for the blur, left so
        {testhost::kOtherName, true, true, 0.4f},   // and unpremultiplied again
        {testhost::kOtherName, false, true, 0.8f},  // a premultiplied Source unpremultiplied
        {testhost::kOtherName, false, false, 0.4f}, {testhost::kNukeName, true, false, 0.4f},  // Nuke: neither
        {testhost::kNukeName, false, true, 0.4f},
    };
    for (Depth d : kAllDepths)
        for (const Case& c : cases) {
            VectorScene sc(Named(c.host));
            sc.SetParam("valVecScaleX", 0.0);
            Frame src = MakeFrame(
                12, 4, d, [](int, int, int ch) { return ch == 0   ? 0.4f
                                                        : ch == 3 ? 0.5f
                                                                  : 0.0f; }, Layout{8, true});
            if (c.sourceUnpremultiplied) src.premultiplication = kOfxImageUnPreMultiplied;
            sc.SetSource(src);
            sc.SetVectors(MakeVectors(12, 4, d, [](int, int) { return Vector{0.5, 0, 1}; }));
            sc.SetOutputLike(src);
            if (c.outputUnpremultiplied)
                sc.s.instance->FindClip(kOfxImageEffectOutputClipName)->format.premultiplication =
                    kOfxImageUnPreMultiplied;
            ASSERT_EQ(sc.Render(), kOfxStatOK);
            EXPECT_NEAR(sc.Output().Get(5, 2, 0), c.expected, 2.0f / Full(d) + 1e-5f)
                << c.host << " " << DepthLabel(d) << " " << c.sourceUnpremultiplied << c.outputUnpremultiplied;
            EXPECT_NEAR(sc.Output().Get(5, 2, 3), 0.5f, 1.0f / Full(d));
        }
}

TEST(VectorsRender, FusionCutsTheSourceRangeToWholeFrames)
{
    struct Case {
        const char* host;
        double time;
        bool rendered;
    };
    const Case cases[] = {
        {testhost::kFusionName, 10, true},
        {testhost::kFusionName, 10.5, false},
        {testhost::kOtherName, 10.5, true},
    };
    for (const Case& c : cases) {
        VectorScene sc(Named(c.host));
        Frame src = MakeFrame(10, 4, Depth::Byte, Texture);
        sc.SetSource(src, 0, 10.5);
        sc.SetVectors(MakeVectors(10, 4, Depth::Byte, [](int, int) { return Vector{1, 0, 1}; }), 0, 11);
        sc.SetOutputLike(src);
        ASSERT_EQ(sc.Render(c.time), kOfxStatOK);
        EXPECT_EQ(sc.Output(c.time).Get(3, 1, 3), c.rendered ? 1.0f : 0.0f) << c.host << " " << c.time;
    }
}

TEST(VectorsRender, SameResultWithOneAndEightCPUs)
{
    // on Nuke the band count follows the CPU count the host reports
    for (Depth d : kAllDepths) {
        const int w = 40, h = 130;
        Frame src = MakeFrame(w, h, d, Texture);
        Frame vec = MakeVectors(w, h, d, [](int x, int y) {
            return Vector{std::sin(0.1 * x), std::cos(0.07 * y), (x * y) % 11 ? 1.0 : 0.0};
        });
        std::vector<float> results[2];
        const unsigned cpus[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            VectorScene sc(Named(testhost::kNukeName, cpus[i]));
            sc.SetParam("valMaxDisplace", 12.0);
            sc.SetSource(src);
            sc.SetVectors(vec);
            sc.SetOutputLike(src);
            ASSERT_EQ(sc.Render(), kOfxStatOK);
            results[i] = Components(sc.Output());
            if (cpus[i] > 1) {
                EXPECT_GT(sc.s.host.threadRuns.load(), 0) << "bands ran on the host's threads";
            }
        }
        EXPECT_EQ(results[0], results[1]) << DepthLabel(d);
        EXPECT_NE(results[0], Components(src));
    }
}

// A host that calls with flush-to-zero, denormals-are-zero, another rounding and another x87
// precision set (the threads it starts would inherit them) gets the same bytes as one that keeps
// the default mode, and its thread gets its own mode back, flags included.
TEST(VectorsRender, HostsFloatingPointModeChangesNothing)
{
    const int w = 40, h = 96;
    // Every other row scaled down to subnormal values, which a flushing mode would lose.
    Frame src = MakeFrame(w, h, Depth::Float, [](int x, int y, int c) {
        return y % 2 ? Texture(x, y, c) : c == 3 ? 1.0f : std::ldexp(Texture(x, y, c), -128);
    });
    Frame vec = MakeVectors(w, h, Depth::Float, [](int x, int y) {
        return Vector{0.37 + 0.2 * std::sin(0.3 * x), -0.21 * std::cos(0.2 * y), 1};
    });
    const QNFPControl modes[2] = {{kQNDefaultMXCSR, kQNDefaultX87}, kHostOddMode};
    testhost::FrameBuffer bytes[2];
    for (int m = 0; m < 2; ++m) {
        VectorScene sc;  // bands on the library's threads, the first on the host's calling thread
        sc.SetSource(src);
        sc.SetVectors(vec);
        sc.SetOutputLike(src);
        OfxStatus status;
        QNFPControl after;
        {
            ScopedFPControl mode(modes[m]);
            status = sc.Render();
            after = QNGetFPControl();
        }
        ASSERT_EQ(status, kOfxStatOK);
        EXPECT_EQ(after.mxcsr, modes[m].mxcsr) << m;
        EXPECT_EQ(after.x87, modes[m].x87) << m;
        bytes[m] = sc.Output().buffer;
    }
    EXPECT_TRUE(bytes[1] == bytes[0]);
}

}  // namespace vecrender_test
