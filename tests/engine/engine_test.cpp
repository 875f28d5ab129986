#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/vorlane3.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace engine_test
{

namespace {

// A separable texture: a horizontal smear changes its x part only, so its differences down a
// column are untouched by a smear along x.
float Tex(double x, double y, double seed)
{
    return (float)(0.5 + 0.12 * (std::sin(0.35 * x + seed) + 0.5 * std::sin(0.17 * x + 2 * seed)) +
                   0.12 * (std::sin(0.3 * y - seed) + 0.5 * std::sin(0.13 * y + 3 * seed)));
}

// A textured square (40x40) moving `speed` px per frame over a static textured background.
void RenderFrame(KXImage& img, int frame, int speed, bool withMatte, KXImage* matte = nullptr)
{
    const int left = 40 + speed * frame, top = 28;
    FillImage(img, [&](int x, int y, int c) {
        bool in = x >= left && x < left + 40 && y >= top && y < top + 40;
        if (c == 3) return img.maxValue;
        float v = in ? Tex(x - left, y - top, 3.0 + c) : Tex(x, y, 1.0 + c);
        return v * img.maxValue;
    });
    if (matte) FillImage(*matte, [&](int x, int y, int) {
            bool in = x >= left && x < left + 40 && y >= top && y < top + 40;
            return in ? matte->maxValue : 0.0f;
        });
    (void)withMatte;
}

// A handle wrapping a test image. A handle that cannot be given its image throws the memory code,
// as the render driver does: the engine is never handed an empty handle for a frame that exists.
struct Handle {
    explicit Handle(KXImage& img)
    {
        if (h.Allocate() != 0) throw kKXErrMemory;
        if (img.channels == 4)
            h.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
        else
            h.SetImage1Channel(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
    }
    QNImage h;
};

// Runs the flow plug-in's engine as the render driver does, answering the driver's code.
int RunEngine(KXImage& out, KXImage& cur, KXImage& prev, float amount, KXImage* matteCur = nullptr,
              KXImage* mattePrev = nullptr, int display = 0, float fgAmount = 1.0f,
              QNIdleAndProgressClass* progress = nullptr, float shrink = 0.0f)
{
    try {
        Handle o(out), s(cur), t0(cur), t1(prev);
        Vorlane3EasyNoLayers e;
        e.source = &s.h;
        e.currentTrack = &t0.h;
        e.neighbourTrack = &t1.h;
        e.backgroundAmount = amount;
        e.foregroundAmount = fgAmount;
        e.display = display;
        e.foregroundMatteShrink = shrink;
        std::unique_ptr<Handle> mc, mp;
        if (matteCur) {
            mc.reset(new Handle(*matteCur));
            mp.reset(new Handle(*mattePrev));
            e.currentMatte = &mc->h;
            e.neighbourMatte = &mp->h;
            e.layerCount = 2;
        }
        if (e.CreateInternal() != 0) return kKXErrMemory;
        return e.Process(1, &o.h, 1, 0, 1, matteCur ? 1 : 0, progress);
    } catch (KXErr err) {
        return err;
    }
}

double RowVariation(const KXImage& img, int y, int x0, int x1, int dx, int dy)
{
    double s = 0;
    for (int x = x0; x < x1; ++x) {
        double a = GetComponent(img, x, y, 1), b = GetComponent(img, x + dx, y + dy, 1);
        s += (a - b) * (a - b);
    }
    return s;
}

}  // namespace

TEST(Engine, ProcessWithoutStateAnswersOne)
{
    Vorlane3EasyNoLayers e;
    KXImage out(8, 8, 4, kKXPixelU8, 0);
    Handle o(out);
    EXPECT_EQ(e.Process(1, &o.h, 1, 0, 1, 0, nullptr), 1);
}

TEST(Engine, OneLayerBlursAlongTheMotionOnly)
{
    KXImage cur(160, 96, 4, kKXPixelFloat, 0), prev(160, 96, 4, kKXPixelFloat, 0), out(160, 96, 4, kKXPixelFloat, 0);
    RenderFrame(cur, 1, 8, false);
    RenderFrame(prev, 0, 8, false);
    ASSERT_EQ(RunEngine(out, cur, prev, 1.0f), 0);
    // inside the square: horizontal detail is smeared, vertical detail stays
    double hIn = 0, hOut = 0, vIn = 0, vOut = 0;
    for (int y = 38; y < 58; ++y) {
        hIn += RowVariation(cur, y, 58, 78, 1, 0);
        hOut += RowVariation(out, y, 58, 78, 1, 0);
        vIn += RowVariation(cur, y, 58, 78, 0, 1);
        vOut += RowVariation(out, y, 58, 78, 0, 1);
    }
    // an 8-pixel smear of this texture keeps about two thirds of its horizontal detail
    EXPECT_LT(hOut / hIn, 0.8 * (vOut / vIn)) << hOut / hIn << " " << vOut / vIn;
    EXPECT_GT(vOut / vIn, 0.9);
    // far from the square the background is unchanged
    for (int y = 84; y < 94; ++y)
        for (int x = 125; x < 155; ++x) EXPECT_NEAR(GetComponent(out, x, y, 0), GetComponent(cur, x, y, 0), 2e-3);
}

// Two layers whose track frames are the source's very buffers give the bytes of track frames
// that are copies of them (the matted frames of the motion step are then reused as the layer).
TEST(Engine, TwoLayersWithTrackFramesSharingTheSourceBuffers)
{
    const int W = 160, H = 96;
    KXImage cur(W, H, 4, kKXPixelU8, 0), prev(W, H, 4, kKXPixelU8, 0), curCopy(W, H, 4, kKXPixelU8, 0);
    KXImage mc(W, H, 1, kKXPixelU8, 0), mp(W, H, 1, kKXPixelU8, 0);
    RenderFrame(cur, 1, 8, true, &mc);
    RenderFrame(prev, 0, 8, true, &mp);
    RenderFrame(curCopy, 1, 8, true);
    auto render = [&](bool shareCurrent, bool neighbourIsSource) {
        KXImage out(W, H, 4, kKXPixelU8, 0);
        Handle o(out), s(cur), t0(shareCurrent ? cur : curCopy), t1(neighbourIsSource ? cur : curCopy);
        Handle m0(mc), m1(mp);
        Vorlane3EasyNoLayers e;
        e.source = &s.h;
        e.currentTrack = &t0.h;
        e.neighbourTrack = &t1.h;
        e.backgroundAmount = e.foregroundAmount = 1.0f;
        e.currentMatte = &m0.h;
        e.neighbourMatte = &m1.h;
        e.layerCount = 2;
        EXPECT_EQ(e.CreateInternal(), 0);
        EXPECT_EQ(e.Process(1, &o.h, 1, 0, 1, 1, nullptr), 0);
        return ImageBytes(out);
    };
    const auto copied = render(false, false);
    EXPECT_EQ(render(true, false), copied);
    EXPECT_EQ(render(false, true), copied);
    EXPECT_EQ(render(true, true), copied);
}

TEST(Engine, AmountZeroCopiesAndNegativeExtrapolates)
{
    KXImage cur(64, 48, 4, kKXPixelU8, 0), prev(64, 48, 4, kKXPixelU8, 0), out(64, 48, 4, kKXPixelU8, 0);
    RenderFrame(cur, 1, 6, false);
    RenderFrame(prev, 0, 6, false);
    ASSERT_EQ(RunEngine(out, cur, prev, 0.0f), 0);
    EXPECT_EQ(ImageBytes(out), ImageBytes(cur));
    ASSERT_EQ(RunEngine(out, cur, prev, -1.0f), 0);
    EXPECT_NE(ImageBytes(out), ImageBytes(cur));
}

TEST(Engine, TwoLayersAndDisplays)
{
    const int W = 160, H = 96;
    KXImage cur(W, H, 4, kKXPixelU16, 0), prev(W, H, 4, kKXPixelU16, 0), out(W, H, 4, kKXPixelU16, 0),
        mc(W, H, 1, kKXPixelU16, 0), mp(W, H, 1, kKXPixelU16, 0);
    RenderFrame(cur, 1, 8, true, &mc);
    RenderFrame(prev, 0, 8, true, &mp);
    CountingMemHooks hooks;
    ASSERT_EQ(RunEngine(out, cur, prev, 1.0f, &mc, &mp), 0);
    double hIn = 0, hOut = 0;
    for (int y = 38; y < 58; ++y) {
        hIn += RowVariation(cur, y, 58, 78, 1, 0);
        hOut += RowVariation(out, y, 58, 78, 1, 0);
    }
    EXPECT_LT(hOut, 0.8 * hIn) << hOut / hIn;  // the foreground is smeared
    // foreground only: transparent outside the (blurred) square
    ASSERT_EQ(RunEngine(out, cur, prev, 1.0f, &mc, &mp, 1), 0);
    EXPECT_EQ(GetComponent(out, 140, 88, 3), 0.0f);
    // background only: opaque everywhere
    ASSERT_EQ(RunEngine(out, cur, prev, 1.0f, &mc, &mp, 2), 0);
    EXPECT_EQ(GetComponent(out, 60, 40, 3), 65535.0f);
    EXPECT_EQ(hooks.Outstanding(), 0);
}

namespace {
struct AbortNow : QNIdleAndProgressClass {
    void ProgressIdle(float) override { throw kKXErrAborted; }
};
}  // namespace

TEST(Engine, FailuresAreResultsAndFreeEverything)
{
    KXImage cur(48, 40, 4, kKXPixelU8, 0), prev(48, 40, 4, kKXPixelU8, 0), out(48, 40, 4, kKXPixelU8, 0),
        mc(48, 40, 1, kKXPixelU8, 0), mp(48, 40, 1, kKXPixelU8, 0);
    RenderFrame(cur, 1, 4, true, &mc);
    RenderFrame(prev, 0, 4, true, &mp);
    AbortNow abort;
    {
        CountingMemHooks hooks;
        EXPECT_EQ(RunEngine(out, cur, prev, 1.0f, &mc, &mp, 0, 1.0f, &abort), kKXErrAborted);
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    // every allocation failing in turn gives the memory code and leaks nothing
    for (int fail = 0; fail < 400; fail += 7) {
        CountingMemHooks hooks(fail);
        int r = RunEngine(out, cur, prev, 1.0f, &mc, &mp);
        EXPECT_EQ(hooks.Outstanding(), 0) << fail;
        if (hooks.Failures() == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, kKXErrMemory) << "allocation " << fail << " fails";
    }
}

// A shortage that passes: one allocation fails and every later one succeeds, so whatever carries on
// after the failure meets a half-made state (such as a frame handle without its image) instead of a
// second failure. Every such run still reports the memory code, frees
// everything and leaves the caller's frames as they were; the run after the last allocation renders.
TEST(Engine, OneFailedAllocationIsReportedAsMemory)
{
    KXImage cur(48, 40, 4, kKXPixelU8, 0), prev(48, 40, 4, kKXPixelU8, 0), out(48, 40, 4, kKXPixelU8, 0),
        mc(48, 40, 1, kKXPixelU8, 0), mp(48, 40, 1, kKXPixelU8, 0);
    RenderFrame(cur, 1, 4, true, &mc);
    RenderFrame(prev, 0, 4, true, &mp);
    const auto inputs = ImageBytes(cur), neighbour = ImageBytes(prev), matte = ImageBytes(mc);
    ForEachSingleAllocationFailure([&] { return RunEngine(out, cur, prev, 1.0f, &mc, &mp); }, 2000);
    EXPECT_EQ(ImageBytes(cur), inputs);
    EXPECT_EQ(ImageBytes(prev), neighbour);
    EXPECT_EQ(ImageBytes(mc), matte);
    ForEachSingleAllocationFailure([&] { return RunEngine(out, cur, prev, 1.0f); }, 2000);
}

TEST(Engine, BandsGiveIdenticalResults)
{
    KXImage cur(64, 160, 4, kKXPixelU8, 0), prev(64, 160, 4, kKXPixelU8, 0), mc(64, 160, 1, kKXPixelU8, 0),
        mp(64, 160, 1, kKXPixelU8, 0);
    RenderFrame(cur, 1, 5, true, &mc);
    RenderFrame(prev, 0, 5, true, &mp);
    ExpectSameWith1And8CPUs([&] {
        KXImage out(64, 160, 4, kKXPixelU8, 0);
        EXPECT_EQ(RunEngine(out, cur, prev, 1.0f, &mc, &mp), 0);
        return ImageBytes(out);
    });
}

TEST(Engine, LargerShrinkCutsALargerRegion)
{
    // "BG Blurred" of a static background: the pixels the choked foreground matte takes from the
    // background are completed from their surroundings, so they differ from the source.
    const int W = 160, H = 96;
    KXImage cur(W, H, 4, kKXPixelU8, 0), prev(W, H, 4, kKXPixelU8, 0), out(W, H, 4, kKXPixelU8, 0),
        mc(W, H, 1, kKXPixelU8, 0), mp(W, H, 1, kKXPixelU8, 0);
    RenderFrame(cur, 1, 8, true, &mc);
    RenderFrame(prev, 0, 8, true, &mp);
    int changed[3];
    const float shrinks[3] = {0.0f, 3.0f, 8.0f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(RunEngine(out, cur, prev, 0.0f, &mc, &mp, 2, 0.0f, nullptr, shrinks[i]), 0);
        changed[i] = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (GetComponent(mc, x, y, 0) == 0 && GetComponent(mp, x, y, 0) == 0 &&
                    std::fabs(GetComponent(out, x, y, 1) - GetComponent(cur, x, y, 1)) > 2)
                    ++changed[i];
    }
    EXPECT_LT(changed[0], changed[1]);
    EXPECT_LT(changed[1], changed[2]);
}

// A render instance renders frame after frame with one engine: its estimator and work images are
// kept from one render to the next (the second render allocates less), every render gives
// the bytes of a fresh engine, also when the size, the pixel type or the layers change between
// renders, and FreeCaches and a failed render give everything back.
TEST(Engine, KeptWorkImagesGiveTheBytesOfAFreshEngine)
{
    struct Frames {
        Frames(int w, int h, int type)
            : cur(w, h, 4, type, 0), prev(w, h, 4, type, 0), mc(w, h, 1, type, 0), mp(w, h, 1, type, 0)
        {
            RenderFrame(cur, 1, 5, true, &mc);
            RenderFrame(prev, 0, 5, true, &mp);
        }
        KXImage cur, prev, mc, mp;
    };
    Frames a(72, 56, kKXPixelU8), b(64, 60, kKXPixelU8), c(72, 56, kKXPixelFloat);
    struct Step {
        Frames* f;
        bool matte;
    } steps[] = {{&a, false}, {&a, false}, {&a, true}, {&a, true}, {&b, true}, {&c, false}, {&a, true}};

    CountingMemHooks hooks;
    Vorlane3EasyNoLayers e;
    ASSERT_EQ(e.CreateInternal(), 0);
    long long bytes[2] = {0, 0};
    long held[2] = {0, 0};
    const void* estimators[2] = {nullptr, nullptr};
    for (int i = 0; i < (int)(sizeof steps / sizeof steps[0]); ++i) {
        Frames& f = *steps[i].f;
        const int type = f.cur.pixelType;
        KXImage kept(f.cur.width, f.cur.height, 4, type, 0), fresh(f.cur.width, f.cur.height, 4, type, 0);
        Handle o(kept), s(f.cur), t0(f.cur), t1(f.prev), m0(f.mc), m1(f.mp);
        e.source = &s.h;
        e.currentTrack = &t0.h;
        e.neighbourTrack = &t1.h;
        e.backgroundAmount = e.foregroundAmount = 1.0f;
        e.currentMatte = steps[i].matte ? &m0.h : nullptr;
        e.neighbourMatte = steps[i].matte ? &m1.h : nullptr;
        e.layerCount = steps[i].matte ? 2 : 1;
        const long long before = hooks.BytesAllocated();
        ASSERT_EQ(e.Process(1, &o.h, 1, 0, 1, steps[i].matte ? 1 : 0, nullptr), 0) << i;
        if (i < 2) {
            bytes[i] = hooks.BytesAllocated() - before;
            held[i] = hooks.Outstanding();
            estimators[i] = e.internal->opticalFlow;
        }
        ASSERT_EQ(RunEngine(fresh, f.cur, f.prev, 1.0f, steps[i].matte ? &f.mc : nullptr,
                            steps[i].matte ? &f.mp : nullptr), 0);
        EXPECT_EQ(ImageBytes(kept), ImageBytes(fresh)) << "render " << i;
    }
    // the second frame reuses the first one's estimator and keeps nothing more
    EXPECT_NE(estimators[0], nullptr);
    EXPECT_EQ(estimators[1], estimators[0]);
    EXPECT_EQ(held[1], held[0]);
    EXPECT_LT(bytes[1], bytes[0]);
    EXPECT_GT(hooks.Outstanding(), 0);  // kept for the next render
    e.FreeCaches();
    EXPECT_EQ(hooks.Outstanding(), 1);  // the state object itself

    // a failed render keeps nothing
    {
        KXImage out(72, 56, 4, kKXPixelU8, 0);
        Handle o(out), s(a.cur), t0(a.cur), t1(a.prev);
        e.source = &s.h;
        e.currentTrack = &t0.h;
        e.neighbourTrack = &t1.h;
        e.currentMatte = e.neighbourMatte = nullptr;
        e.layerCount = 1;
        const long own = hooks.Outstanding();  // the state and this block's images
        ASSERT_EQ(e.Process(1, &o.h, 1, 0, 1, 0, nullptr), 0);
        EXPECT_GT(hooks.Outstanding(), own);
        AbortNow abort;
        EXPECT_EQ(e.Process(1, &o.h, 1, 0, 1, 0, &abort), kKXErrAborted);
        EXPECT_EQ(hooks.Outstanding(), own);
    }
}

}  // namespace engine_test
