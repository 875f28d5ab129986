// The retiming engine's render: argument checks, the time arithmetic, frame kinds, the passes of
// interlaced output, the frame shown without motion, host channel order and the giving back of
// every fetched image, on success and on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace render_test
{

namespace
{

const int kW = 16, kH = 12;

struct LeakCheck {
    ~LeakCheck() { EXPECT_EQ(hooks.Outstanding(), 0); }
    CountingMemHooks hooks;
};

// A host in B, G, R, A order, bottom-up with padded rows, holding noise frames first..last.
struct RenderFixture {
    // checkLeaks false for tests that install hooks of their own (hooks do not nest).
    explicit RenderFixture(int type = kKXPixelU8, int first = 10, int last = 14, bool checkLeaks = true)
        : leaks(checkLeaks ? new LeakCheck : nullptr), type(type)
    {
        host.layout = FakeRetimeHost::BGRA(0, 4);
        EXPECT_EQ(host.CreateInternal(), 0);
        for (int f = first; f <= last; ++f) {
            KXImage frame(kW, kH, 4, type, 0);
            FillNoise(frame, 100 + (uint32_t)(f + 1000));
            host.SetSourceFrame(f, frame);
        }
        output = host.NewOutput(kW, kH, type);
    }
    ~RenderFixture()
    {
        host.ExpectAllReleased();
        host.ExpectUntouched();
    }
    KXImagePtr Frame(int f) const
    {
        KXImagePtr frame = KXNewWorkImage(kW, kH, 4, type);
        FillNoise(*frame, 100 + (uint32_t)(f + 1000));
        return frame;
    }
    KXImagePtr Output(QNImage* h = nullptr) const
    {
        KXImagePtr got = KXNewWorkImage(kW, kH, 4, type);
        FakeRetimeHost::CopyRGBA(h ? h : output, got.get());
        return got;
    }
    int Render(float t, int motion, int method, int keepFlows = 1)
    {
        return host.Render(t, t + 1.0f, output, motion, method, 0.0f, 0, 1, 0, keepFlows, nullptr);
    }
    bool NoCaches() const
    {
        const QNTempiro4Internal* s = host.internal;
        return !s->opticalFlow && !s->morphFlow && !s->backwardFlow && !s->forwardFlow;
    }

    std::unique_ptr<LeakCheck> leaks;
    int type;
    FakeRetimeHost host;
    QNImage* output = nullptr;
};

KXImagePtr CrossDissolved(const KXImagePtr& a, const KXImagePtr& b, float t)
{
    KXImagePtr out = KXNewWorkImage(a->width, a->height, a->channels, a->pixelType);
    KXCrossDissolve(out.get(), a.get(), b.get(), t);
    return out;
}

}  // namespace

TEST(Tempiro4Render, IntegerTimeCopiesTheFrameInHostOrderAtEveryDepth)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        RenderFixture f(type);
        ASSERT_EQ(f.Render(12.0f, 4, 0), 0);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(12)));
        EXPECT_TRUE(f.NoCaches());
        // Within 0.005 of an integer counts as the integer: no motion even with motion asked for.
        ASSERT_EQ(f.Render(12.003f, 4, 0), 0);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(12)));
        ASSERT_EQ(f.Render(12.997f, 4, 0), 0);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(13)));
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), 0);
        EXPECT_TRUE(f.NoCaches());
    }
}

TEST(Tempiro4Render, WithoutMotionByMethod)
{
    RenderFixture f;
    // Method 0: the nearer frame, ties to V.
    ASSERT_EQ(f.Render(12.5f, 0, 0), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(12)));
    ASSERT_EQ(f.Render(12.51f, 0, 0), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(13)));
    // Method 1: a cross-fade by the fraction toward X.
    ASSERT_EQ(f.Render(12.25f, 0, 1), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*CrossDissolved(f.Frame(12), f.Frame(13), 0.25f)));
    // Other methods leave the output cleared.
    ASSERT_EQ(f.Render(12.25f, 0, 7), 0);
    KXImagePtr cleared = KXNewWorkImage(kW, kH, 4, kKXPixelU8);
    KXImage::Clear(cleared.get());
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*cleared));
    EXPECT_TRUE(f.NoCaches());
}

TEST(Tempiro4Render, FrameKindsSwitchMotionOff)
{
    RenderFixture f;
    // Kinds 3 and 3: motion off, nearest frame, even with blending asked for.
    f.host.frameKinds = {{12, 3}, {13, 3}};
    ASSERT_EQ(f.Render(12.7f, 4, 1), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(13)));
    // Different kinds: the same.
    f.host.frameKinds = {{12, 1}, {13, 2}};
    ASSERT_EQ(f.Render(12.3f, 4, 2), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Frame(12)));
    // Kind 4 at the earlier frame wins over differing kinds: blending.
    f.host.frameKinds = {{12, 4}, {13, 0}};
    ASSERT_EQ(f.Render(12.75f, 4, 0), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*CrossDissolved(f.Frame(12), f.Frame(13), 0.75f)));
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), 0);
}

TEST(Tempiro4Render, TimesBelowZeroUseTheFrameBelow)
{
    RenderFixture f(kKXPixelU8, -2, 1);
    ASSERT_EQ(f.Render(-0.25f, 0, 1), 0);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, -1), 1);
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, 0), 1);
    // wA = 0.25: three quarters of the way from -1 to 0.
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*CrossDissolved(f.Frame(-1), f.Frame(0), 0.75f)));
    // The frame kinds are asked at the frames used.
    EXPECT_EQ(f.host.frameKindQueries.front(), -1.0f);
}

TEST(Tempiro4Render, InterlacedOutputTakesFieldRowsFromTheSecondPass)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        RenderFixture f;
        QNImage* second = f.host.NewOutput(kW, kH, kKXPixelU8);
        float shrinks[1] = {}, sensitivities[1] = {1.0f};
        ASSERT_EQ(f.host.internal->Render(&f.host, 12.2f, 13.2f, f.output, second, 0, 30.0f, mode, 30.0f, 0, 0, 0.0f,
                                          0, 1, 1, 1.0f, 0, shrinks, sensitivities, nullptr, 0),
                  0);
        // The pass at +0.5 shows frame 13; its field rows replace those of frame 12.
        const KXImagePtr got = f.Output();
        const KXImagePtr v = f.Frame(12), x = f.Frame(13);
        for (int y = 0; y < kH; ++y) {
            const bool fromSecond = mode == 1 ? (kH - 2 - y) % 2 == 0 : (kH - 1 - y) % 2 == 0;
            const KXImage* want = fromSecond ? x.get() : v.get();
            EXPECT_EQ(std::memcmp(got->PixelAddress(0, y), want->PixelAddress(0, y), (size_t)kW * 4), 0) << y;
        }
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame, 13), 2);
    }
}

TEST(Tempiro4Render, RejectedArgumentsFetchNothing)
{
    {
        FakeRetimeHost host;
        QNImage* out = host.NewOutput(kW, kH, kKXPixelU8);
        EXPECT_EQ(host.Render(1.0f, 2.0f, out, 0, 0, 0.0f, 0, 1, 0, 1, nullptr), 1);  // no state
    }
    RenderFixture f;
    QNImage* three = f.host.NewOutput(kW, kH, kKXPixelU8, 3);
    EXPECT_EQ(f.host.Render(12.0f, 13.0f, three, 0, 0, 0.0f, 0, 1, 0, 1, nullptr), 5);
    EXPECT_EQ(f.host.Render(12.0f, 13.0f, nullptr, 0, 0, 0.0f, 0, 1, 0, 1, nullptr), 5);
    EXPECT_EQ(f.host.Render(12.0f, 13.0f, f.output, 0, 0, 0.0f, 0, 1, 10, 1, nullptr), 5);
    EXPECT_EQ(f.host.Render(12.0f, 13.0f, f.output, 0, 0, 0.0f, 0, 1, -1, 1, nullptr), 5);
    // A second output of another size or type, or none, with interlaced output.
    float shrinks[1] = {}, sensitivities[1] = {1.0f};
    QNImage* small = f.host.NewOutput(kW, kH - 1, kKXPixelU8);
    QNImage* wide = f.host.NewOutput(kW, kH, kKXPixelU16);
    for (QNImage* second : {small, wide, three, (QNImage*)nullptr})
        EXPECT_EQ(f.host.internal->Render(&f.host, 12.2f, 13.2f, f.output, second, 0, 30.0f, 1, 30.0f, 0, 0, 0.0f, 0,
                                          1, 1, 1.0f, 0, shrinks, sensitivities, nullptr, 0),
                  5);
    EXPECT_TRUE(f.host.requests.empty());
    // Source times that name no frame, and invalid rates.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e9f}) {
        f.host.sourceTime = [bad](float) { return bad; };
        EXPECT_EQ(f.Render(12.0f, 0, 0), 5);
    }
    f.host.sourceTime = [](float t) { return t; };
    EXPECT_EQ(f.host.internal->Render(&f.host, 12.0f, 13.0f, f.output, nullptr, 0, 0.01f, 0, 30.0f, 0, 0, 0.0f, 0, 1,
                                      1, 1.0f, 0, shrinks, sensitivities, nullptr, 0),
              5);
    EXPECT_TRUE(f.host.requests.empty());
    // The host's own answer to the time mapping stops the render with that code.
    f.host.sourceTimeAnswer = 9;
    EXPECT_EQ(f.Render(12.0f, 0, 0), 9);
}

TEST(Tempiro4Render, FailedFetchesReturnTheHostsCodeAndGiveEverythingBack)
{
    for (int frame : {12, 13}) {
        for (FakeRetimeHost::Answer answer :
             {FakeRetimeHost::Code(7), FakeRetimeHost::Null(), FakeRetimeHost::WrongSize()}) {
            RenderFixture f;
            f.host.Script(FakeRetimeHost::kSourceFrame, frame, answer);
            const int want = answer.kind == FakeRetimeHost::Answer::kCode ? 7 : 5;
            EXPECT_EQ(f.Render(12.4f, 0, 1), want);
            EXPECT_TRUE(f.NoCaches());
        }
    }
}

TEST(Tempiro4Render, EveryFailedAllocationGivesOneAndLeavesNothing)
{
    RenderFixture f(kKXPixelU16, 12, 13, false);
    const int runs = ForEachAllocationFailure([&] {
        const int code = f.Render(12.4f, 0, 1);
        f.host.ExpectAllReleased();
        return code;
    });
    EXPECT_GT(runs, 2);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*CrossDissolved(f.Frame(12), f.Frame(13), 0.4f)));
}

}  // namespace render_test
