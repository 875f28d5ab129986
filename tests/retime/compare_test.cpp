// The retiming engine's compare view, driven through the test host: the moved neighbour and its
// displays against the same steps taken by hand, the motion view of a moving square alone and as
// a layer, the fills of frames that cannot be had, aborts and argument errors, and that every
// path gives back what it fetched and keeps no estimator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace compare_test
{

namespace
{

struct LeakCheck {
    ~LeakCheck() { EXPECT_EQ(hooks.Outstanding(), 0); }
    CountingMemHooks hooks;
};

// A host in B, G, R, A order, bottom-up with padded rows, holding frames 9..12 of a square that
// moves 4 pixels right per frame (the square's matte as foreground layer 0).
struct CompareFixture {
    explicit CompareFixture(int type = kKXPixelU8, bool checkLeaks = true)
        : leaks(checkLeaks ? new LeakCheck : nullptr), type(type)
    {
        host.layout = FakeRetimeHost::BGRA(0, 4);
        EXPECT_EQ(host.CreateInternal(), 0);
        host.AddMovingSquare(scene, 9, 12, type, true, 0);
        host.backgroundSensitivity = 1.0f;
        host.layerSensitivity[0] = 1.0f;
        output = host.NewOutput(scene.width, scene.height, type);
    }
    ~CompareFixture()
    {
        host.ExpectAllReleased();
        host.ExpectUntouched();
        EXPECT_TRUE(NoEstimator());
    }
    bool NoEstimator() const
    {
        const QNTempiro4Internal* s = host.internal;
        if (!s) return true;
        bool none = !s->opticalFlow && !s->morphFlow && !s->backwardFlow && !s->forwardFlow;
        for (int i = 0; i < kQNTempiroMaxLayers; ++i) none = none && !s->layerFlowsA[i] && !s->layerFlowsB[i];
        return none;
    }
    int Compare(int frame, int neighbour, int view, int display, int layers = 0, int motion = 4,
                QNIdleAndProgressClass* progress = nullptr)
    {
        return host.RenderCompare(frame, output, 16.0f, 1, neighbour, layers, view, 0, display, 0, progress, motion);
    }
    KXImagePtr Frame(int f) const
    {
        KXImagePtr img = KXNewWorkImage(scene.width, scene.height, 4, type);
        scene.Render(*img, (float)f);
        return img;
    }
    KXImagePtr Output() const
    {
        KXImagePtr got = KXNewWorkImage(scene.width, scene.height, 4, type);
        FakeRetimeHost::CopyRGBA(output, got.get());
        return got;
    }
    KXImagePtr Filled(float r, float g, float b, float a) const
    {
        KXImagePtr img = KXNewWorkImage(scene.width, scene.height, 4, type);
        img->FillRGBA(r, g, b, a);
        return img;
    }

    std::unique_ptr<LeakCheck> leaks;
    int type;
    FakeMovingSquare scene;
    FakeRetimeHost host;
    QNImage* output = nullptr;
};

// The compare view's steps for one layer, taken by hand: frame a's motion to frame b measured at
// the level of motion mode 4 with the quality flag (half size), a moved along it by the forward
// warp, and the moved frame composited over b.
struct HandCompare {
    HandCompare(const KXImage* a, const KXImage* b)
    {
        const int w = a->width, h = a->height;
        KXOpticalFlowUChar estimator(1, w, h, 1, 0, 0, 2);
        estimator.SetRange(1.0f);
        KXImagePtr ca = KXNewWorkCopy(a), cb = KXNewWorkCopy(b);
        estimator.CalculateFlow(estimator.flowPyr[0], ca.get(), cb.get(), 1, 1, 0, nullptr, false);
        moved = KXNewWorkImage(w, h, 4, a->pixelType);
        KXImage::Clear(moved.get());
        KXWarpForwardFiltered(moved.get(), ca.get(), estimator.flowPyr[0], 1, 1, 1.0f, 1, 1, 1, 1, 1, nullptr, nullptr,
                              true, 1, nullptr);
        composite = KXNewWorkImage(w, h, 4, a->pixelType);
        KXImage::Clear(composite.get());
        KXImage::CompositeOver(composite.get(), 0, 0, b, 0, 0, w - 1, h - 1);
        KXImage::CompositeOver(composite.get(), 0, 0, moved.get(), 0, 0, w - 1, h - 1);
    }
    KXImagePtr moved, composite;
};

// The flow a vector image codes, in pixels.
KXImagePtr Decoded(const KXImage* vectors, float scale)
{
    KXImagePtr flow = KXNewWorkImage(vectors->width, vectors->height, 2, kKXPixelFloat);
    flow->DecodeVectorImage(vectors, scale);
    return flow;
}

}  // namespace

TEST(Tempiro4Compare, DisplaysOfTheMovedNeighbourMatchTheStepsByHand)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        // Neighbour 1 of frame 10 in the compare view: frame 11 moved onto frame 10.
        FakeMovingSquare scene;
        KXImagePtr a = KXNewWorkImage(scene.width, scene.height, 4, type);
        KXImagePtr b = KXNewWorkImage(scene.width, scene.height, 4, type);
        scene.Render(*a, 11.0f);
        scene.Render(*b, 10.0f);
        HandCompare hand(a.get(), b.get());
        struct Case {
            int display;
            KXImagePtr expected;
        } cases[6];
        cases[0].display = 4;
        cases[0].expected = KXNewWorkCopy(hand.moved.get());
        cases[1].display = 5;
        cases[1].expected = KXNewWorkCopy(hand.composite.get());
        cases[2].display = 0;
        cases[2].expected = KXNewWorkCopy(hand.composite.get());
        KXBlendMP(cases[2].expected.get(), b.get(), 0.5f);
        for (int i = 3; i < 6; ++i) {
            cases[i].display = i - 2;
            cases[i].expected = KXNewWorkCopy(hand.composite.get());
            cases[i].expected->CompareFrames(b.get(), i == 3 ? 0 : i - 2, 0.6f);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " display " << c.display);
            CompareFixture f(type);
            ASSERT_EQ(f.Compare(10, 1, 1, c.display), 0);
            EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*c.expected));
            EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 11), 1);
            EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 10), 1);
            EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kSourceFrame), 0);
        }
    }
    // The half blend is not the composite: the moved square leaves a trail that the blend halves.
    CompareFixture f;
    ASSERT_EQ(f.Compare(10, 1, 1, 0), 0);
    KXImagePtr blend = f.Output();
    ASSERT_EQ(f.Compare(10, 1, 1, 5), 0);
    EXPECT_NE(ImageBytes(*blend), ImageBytes(*f.Output()));
}

TEST(Tempiro4Compare, FrameAgainstItselfShowsOpaqueBlack)
{
    CompareFixture f;
    ASSERT_EQ(f.Compare(10, 0, 1, 1), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Filled(0, 0, 0, 1)));
    // Neighbour 0 asks for frame t twice, once for each side.
    EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 10), 2);
}

TEST(Tempiro4Compare, MotionViewCodesTheSquaresMotion)
{
    // Full resolution (motion mode 5 with the quality flag): frame 10 toward frame 11, the square
    // moving 4 pixels right, the background still.
    for (int layers : {0, 1}) {
        SCOPED_TRACE(layers);
        CompareFixture f(kKXPixelFloat);
        ASSERT_EQ(f.Compare(10, 2, 0, 0, layers, 5), 0);
        KXImagePtr flow = Decoded(f.Output().get(), 16.0f);
        const int left = (int)(f.scene.left + 10.0f * f.scene.dx), top = (int)f.scene.top;
        int inside = 0;
        for (int y = top + 4; y < top + f.scene.size - 4; ++y)
            for (int x = left + 4; x < left + f.scene.size - 4; ++x, ++inside) {
                EXPECT_NEAR(GetComponent(*flow, x, y, 0), 4.0f, 1.0f) << x << "," << y;
                EXPECT_NEAR(GetComponent(*flow, x, y, 1), 0.0f, 1.0f) << x << "," << y;
            }
        EXPECT_GT(inside, 200);
        // Far from the square the background's own flow: no motion.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) EXPECT_NEAR(GetComponent(*flow, x, y, 0), 0.0f, 0.5f);
        // Frame A is the current frame, B its later neighbour.
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 10), 1);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame, 11), 1);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kMatte), 2 * layers);
        EXPECT_EQ(f.host.internal->layerCount, layers + 1);
    }
}

TEST(Tempiro4Compare, LayerMixedInByItsMatte)
{
    // The background is forced to measure no motion (morph flow without tracking points), the
    // square's layer follows it: where the square's matte at frame A is full the layer's flow
    // shows, elsewhere the background's zero.
    CompareFixture f(kKXPixelFloat);
    f.host.backgroundUseFlow = false;
    ASSERT_EQ(f.Compare(10, 2, 0, 0, 1, 5), 0);
    KXImagePtr flow = Decoded(f.Output().get(), 16.0f);
    const int left = (int)(f.scene.left + 10.0f * f.scene.dx), top = (int)f.scene.top;
    EXPECT_NEAR(GetComponent(*flow, left + 12, top + 12, 0), 4.0f, 1.0f);
    EXPECT_EQ(GetComponent(*flow, left - 3, top + 12, 0), 0.0f);
    EXPECT_EQ(GetComponent(*flow, left + 12, top - 3, 0), 0.0f);
}

TEST(Tempiro4Compare, BackgroundAloneOfTwoLayersShowsItsVisibleMatte)
{
    // Only the background drawn, of two layers: its flow, with its visible matte in blue.
    CompareFixture f(kKXPixelFloat);
    f.host.lastLayer = 1;
    f.host.firstLayer = 1;
    ASSERT_EQ(f.Compare(10, 2, 0, 0, 1, 5), 0);
    KXImagePtr out = f.Output();
    const int left = (int)(f.scene.left + 10.0f * f.scene.dx), top = (int)f.scene.top;
    EXPECT_EQ(GetComponent(*out, left + 12, top + 12, 2), 0.0f);
    EXPECT_EQ(GetComponent(*out, 3, 3, 2), 1.0f);
}

TEST(Tempiro4Compare, TrackingPointsAloneDriveAMorphFlowLayer)
{
    CompareFixture f(kKXPixelFloat);
    f.host.backgroundUseFlow = false;
    std::vector<std::array<float, 4>> pairs;
    for (float y = 8; y < 64; y += 16)
        for (float x = 8; x < 96; x += 16) pairs.push_back({x, y, x + 3.0f, y - 2.0f});
    f.host.AddTrackingSet(0, pairs);
    ASSERT_EQ(f.Compare(10, 2, 0, 0, 0, 5), 0);
    KXImagePtr flow = Decoded(f.Output().get(), 16.0f);
    EXPECT_NEAR(GetComponent(*flow, 40, 24, 0), 3.0f, 0.5f);
    EXPECT_NEAR(GetComponent(*flow, 40, 24, 1), -2.0f, 0.5f);
    ASSERT_FALSE(f.host.trackingCountQueries.empty());
    EXPECT_EQ(f.host.trackingCountQueries[0][1], 10.0f);
    EXPECT_EQ(f.host.trackingCountQueries[0][2], 11.0f);
}

TEST(Tempiro4Compare, FramesThatCannotBeHadFillTheOutput)
{
    struct Case {
        int view, neighbour;
        int missingFrame;
        FakeRetimeHost::Answer answer;
        float colour[4];
    } cases[] = {
        // View 0: A is frame 10, B frame 9.
        {0, 1, 9, FakeRetimeHost::Code(3), {0.5f, 0.5f, 0.0f, 1.0f}},
        {0, 1, 9, FakeRetimeHost::Null(), {0.5f, 0.5f, 0.0f, 1.0f}},
        {0, 1, 10, FakeRetimeHost::Code(3), {0.5f, 0.5f, 0.0f, 1.0f}},
        // View 1: A is frame 11, B frame 10.
        {1, 1, 10, FakeRetimeHost::WrongSize(), {0.0f, 1.0f, 0.0f, 1.0f}},
        {1, 1, 11, FakeRetimeHost::Empty(), {0.0f, 1.0f, 0.0f, 1.0f}},
        {2, 1, 11, FakeRetimeHost::Code(2), {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " missing " << c.missingFrame);
        CompareFixture f;
        f.host.Script(FakeRetimeHost::kTrackFrame, c.missingFrame, c.answer);
        ASSERT_EQ(f.Compare(10, c.neighbour, c.view, 1), 0);
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Filled(c.colour[0], c.colour[1], c.colour[2], c.colour[3])));
    }
}

TEST(Tempiro4Compare, AbortsAndErrorsAreReturnedAfterCleanUp)
{
    {
        // The host's abort on a fetch, and a failed matte fetch, stop the call with their codes.
        CompareFixture f;
        f.host.Script(FakeRetimeHost::kTrackFrame, 9, FakeRetimeHost::Code(6));
        EXPECT_EQ(f.Compare(10, 1, 0, 0), 6);
        f.host.ClearScripts();
        f.host.Script(FakeRetimeHost::kTrackFrame, 10, FakeRetimeHost::Code(6));
        EXPECT_EQ(f.Compare(10, 1, 1, 0), 6);
        f.host.ClearScripts();
        f.host.Script(FakeRetimeHost::kMatte, 10, FakeRetimeHost::Code(3), 0);
        EXPECT_EQ(f.Compare(10, 1, 1, 0, 1), 3);
        // Other codes leave the output in working order: cleared.
        EXPECT_EQ(ImageBytes(*f.Output()), ImageBytes(*f.Filled(0, 0, 0, 0)));
    }
    // An abort through the progress object, early and late.
    for (int abortAt : {0, 3, 12}) {
        SCOPED_TRACE(abortAt);
        CompareFixture f;
        CountingProgress progress(abortAt);
        EXPECT_EQ(f.Compare(10, 1, 1, 0, 1, 4, &progress), 6);
    }
    // Arguments the engine cannot work with.
    {
        CompareFixture f;
        EXPECT_EQ(f.Compare(10, 1, 1, 0, 10), 5);
        EXPECT_EQ(f.Compare(10, 1, 1, 0, -1), 5);
        QNImage* grey = f.host.NewOutput(f.scene.width, f.scene.height, kKXPixelU8, 1);
        EXPECT_EQ(f.host.RenderCompare(10, grey, 16.0f, 1, 1, 0, 1, 0, 0, 0, nullptr, 4), 5);
        QNImage empty;
        EXPECT_EQ(f.host.RenderCompare(10, &empty, 16.0f, 1, 1, 0, 1, 0, 0, 0, nullptr, 4), 5);
        EXPECT_EQ(f.host.RenderCompare(10, nullptr, 16.0f, 1, 1, 0, 1, 0, 0, 0, nullptr, 4), 5);
        f.host.lastLayer = 3;
        EXPECT_EQ(f.Compare(10, 1, 1, 0, 1), 5);
        EXPECT_EQ(f.host.Fetches(FakeRetimeHost::kTrackFrame), 2);
    }
    // Without state.
    FakeRetimeHost bare;
    QNImage* out = bare.NewOutput(8, 8, kKXPixelU8);
    EXPECT_EQ(bare.RenderCompare(0, out, 16.0f, 1, 1, 0, 1, 0, 0, 0, nullptr, 4), 1);
    EXPECT_TRUE(bare.requests.empty());
}

TEST(Tempiro4Compare, EstimatorLeftByAnEarlierRenderIsNotUsed)
{
    std::vector<uint8_t> fresh;
    {
        CompareFixture f;
        ASSERT_EQ(f.Compare(10, 1, 1, 4), 0);
        fresh = ImageBytes(*f.Output());
    }
    CompareFixture f;
    // An estimator of another level, with guides and masks, as a layered render would leave it.
    f.host.internal->opticalFlow = QN_NEW KXOpticalFlowUChar(1, f.scene.width, f.scene.height, 3, 1, 1, 2);
    ASSERT_EQ(f.Compare(10, 1, 1, 4), 0);
    EXPECT_EQ(ImageBytes(*f.Output()), fresh);
}

TEST(Tempiro4Compare, FailedAllocationsLeakNothing)
{
    FakeMovingSquare scene;
    scene.width = 24;
    scene.height = 16;
    scene.left = 4;
    scene.top = 4;
    scene.size = 8;
    scene.dx = 1;
    for (int view : {0, 1}) {
        SCOPED_TRACE(view);
        int failures = 0;
        const int runs = ForEachAllocationFailure(
            [&]() {
                FakeRetimeHost host;
                host.AddMovingSquare(scene, 9, 12, kKXPixelU8, true, 0);
                QNImage* out = host.NewOutput(scene.width, scene.height, kKXPixelU8);
                if (host.CreateInternal() != 0) throw kKXErrMemory;
                const int r = host.RenderCompare(10, out, 16.0f, 1, 1, 1, view, 0, 2, 0, nullptr, 5);
                if (r != 0) ++failures;
                host.ExpectAllReleased();
                return r;
            },
            4000);
        EXPECT_GT(failures, 10);
        EXPECT_LT(runs, 4000);
    }
}

}  // namespace compare_test
