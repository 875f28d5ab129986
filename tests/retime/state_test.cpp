// The retiming engine's state: level choice, size set-up and the flow images it caches.
#include <gtest/gtest.h>

#include <memory>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/memhooks.h"

namespace state_test
{

namespace
{

using StatePtr = std::unique_ptr<QNTempiro4Internal>;

// Holding the state in a unique_ptr lets a test run the destructor at a chosen point, by assigning
// nullptr, before it reads the leak count.
StatePtr NewState() { return StatePtr(QN_NEW QNTempiro4Internal()); }

// Gives up ownership on return: the tests store the raw pointer in a state, and the state then has
// to delete it.
KXImage* NewFlow(int w = 8, int h = 6) { return KXNewWorkImage(w, h, 2, kKXPixelFloat).release(); }

// An estimator owns the image it hands out. A state that keeps that image in one of its flow slots
// is borrowing it and must not delete it through the slot.
KXOpticalFlowUChar* NewOpticalFlow() { return QN_NEW KXOpticalFlowUChar(0, 16, 12, 0, 0, 0, 2); }
KXMorphFlow* NewMorphFlow() { return QN_NEW KXMorphFlow(0, 16, 12, 0, 2); }

}  // namespace

TEST(Tempiro4State, DownsampleForMode)
{
    // Modes 5, 4 and 3 start from level 0, 1 and 2, modes 0 and 2 from level 3, and other modes
    // from the level passed in. Quality 0 then adds one step, but not past 3. Sizes are shifted
    // right by the level, dropping the remainder: 563 at level 2 is 140, and 101 x 51 at level 3
    // is 12 x 6.
    const struct {
        int mode, quality, levelIn, width, height;
        int level, levelWidth, levelHeight;
    } cases[] = {
        {5, 1, 1, 1000, 563, 0, 1000, 563},  // full resolution
        {5, 0, 1, 1000, 563, 1, 500, 281},   // halved once
        {4, 1, 3, 1000, 563, 1, 500, 281},  {4, 0, 1, 1000, 563, 2, 250, 140},
        {3, 1, 0, 1000, 563, 2, 250, 140},  {3, 0, 0, 1000, 563, 3, 125, 70},
        {0, 1, 0, 1000, 563, 3, 125, 70},   {2, 0, 0, 1000, 563, 3, 125, 70},  // 3 stays 3
        {7, 1, 0, 101, 51, 0, 101, 51},                                        // other modes keep the level passed in
        {7, 0, 0, 101, 51, 1, 50, 25},      {-1, 0, 2, 101, 51, 3, 12, 6},
        {6, 0, 5, 101, 51, 5, 101, 51},  // a kept level above 3 stays, size unchanged
    };
    for (const auto& c : cases) {
        // The level is both input and output. The sizes start at -1, so an output that was not
        // written cannot pass for a real size.
        int level = c.levelIn, lw = -1, lh = -1;
        DownsampleForMode(c.mode, c.quality, c.width, c.height, &level, &lw, &lh);
        EXPECT_EQ(level, c.level) << "mode " << c.mode << " quality " << c.quality;
        EXPECT_EQ(lw, c.levelWidth) << "mode " << c.mode << " quality " << c.quality;
        EXPECT_EQ(lh, c.levelHeight) << "mode " << c.mode << " quality " << c.quality;
    }
}

TEST(Tempiro4State, SetSizeComparesEverythingButTheCompensation)
{
    FakeRetimeHost host;
    ASSERT_EQ(host.CreateInternal(), 0);
    QNTempiro4Internal* st = host.internal;
    QNImage* out = host.NewOutput(1000, 563, kKXPixelU8);
    // Mode 4 with quality 0 gives level 2, so 1000 x 563 becomes 250 x 140. The call fills two
    // places: sizes and level go to the state, field modes, rates and compensation to the engine,
    // and mode and method to both.
    EXPECT_EQ(st->SetSize(&host, out, 1, 25.0f, 2, 50.0f, 4, 1, 0.5f, 0), 0);
    EXPECT_EQ(st->width, 1000);
    EXPECT_EQ(st->height, 563);
    EXPECT_EQ(st->level, 2);
    EXPECT_EQ(st->levelWidth, 250);
    EXPECT_EQ(st->levelHeight, 140);
    EXPECT_EQ(st->motionMode, 4);
    EXPECT_EQ(st->interpolationMethod, 1);
    EXPECT_EQ(host.inputFieldMode, 1);
    EXPECT_EQ(host.inputRate, 25.0f);
    EXPECT_EQ(host.outputFieldMode, 2);
    EXPECT_EQ(host.outputRate, 50.0f);
    EXPECT_EQ(host.motionMode, 4);
    EXPECT_EQ(host.interpolationMethod, 1);
    EXPECT_EQ(host.blurCompensation, 0.5f);
    EXPECT_EQ(host.quality, 0);

    // another compensation alone changes nothing
    st->SetSize(&host, out, 1, 25.0f, 2, 50.0f, 4, 1, 3.0f, 0);
    // The 3.0 was dropped, not stored: when the compared values all match, the call leaves the
    // engine's settings as they were.
    EXPECT_EQ(host.blurCompensation, 0.5f);
    EXPECT_EQ(st->level, 2);
    // a different warp method (read from the engine) counts as a change
    host.warpMethod = 2;
    // These are the same arguments as in the call before, so the warp method alone triggers the
    // update, and the pending 3.0 now gets through.
    st->SetSize(&host, out, 1, 25.0f, 2, 50.0f, 4, 1, 3.0f, 0);
    EXPECT_EQ(host.blurCompensation, 3.0f);
    EXPECT_EQ(st->warpMethod, 2);
    // so does the quality flag, through the level it gives
    st->SetSize(&host, out, 1, 25.0f, 2, 50.0f, 4, 1, 4.0f, 1);
    // Mode 4 gives level 1 with quality 1, where it gave 2 with quality 0. The level differs from
    // the stored one, so the settings are taken over.
    EXPECT_EQ(host.blurCompensation, 4.0f);
    EXPECT_EQ(st->level, 1);
    EXPECT_EQ(st->levelWidth, 500);

    // a mode that keeps the level takes the quality step on top of the stored level
    st->SetSize(&host, out, 0, 30.0f, 0, 30.0f, 9, 0, 0.0f, 0);
    // Mode 9 has no level of its own: the stored 1 plus one step for quality 0 makes 2. Repeated
    // changes in such a mode therefore build on the result of the previous call.
    EXPECT_EQ(st->level, 2);
    EXPECT_EQ(st->levelWidth, 250);

    // ForceSize compares nothing and keeps the options
    QNImage* small = host.NewOutput(40, 30, kKXPixelU8);
    // Level 0 is what mode 5 with quality 1 gives in the table of the first test; the stored level
    // 2 is not carried on.
    EXPECT_EQ(st->ForceSize(&host, small, 123, 1, 5), 0);
    EXPECT_EQ(st->width, 40);
    EXPECT_EQ(st->level, 0);
    EXPECT_EQ(st->levelWidth, 40);
    EXPECT_EQ(host.quality, 1);
    // Still the 9 from the last SetSize, although the level was worked out afresh.
    EXPECT_EQ(host.motionMode, 9);
}

TEST(Tempiro4State, FlowAccessors)
{
    // These names are indexes into the images array built for each row, so both must keep the same
    // order.
    enum { kNone, kA, kB, kBackward, kForward, kOptical, kMorph };
    // A backward flow switches the layer accessors away from the per-layer images. GetLayerFlow
    // then prefers the forward flow, and without one takes the optical image if useFlow is 1 or
    // the morph image if it is 0. A forward flow alone does not switch them, as the second row
    // shows. GetEstimatorFlow prefers morph to optical, while GetMotionFlow tries forward,
    // optical, then morph.
    const struct {
        bool backward, forward, optical, morph;
        uint8_t useFlow;
        int layerFlow, layerFlowB, estimatorFlow, motionFlow;
    } cases[] = {
        {false, false, false, false, 1, kA, kB, kNone, kNone},
        {false, true, true, false, 1, kA, kB, kOptical, kForward},
        {true, false, true, true, 1, kOptical, kBackward, kMorph, kOptical},
        {true, false, true, true, 0, kMorph, kBackward, kMorph, kOptical},
        {true, true, false, false, 1, kForward, kBackward, kNone, kForward},
        {true, true, false, true, 1, kForward, kBackward, kMorph, kForward},
        {true, true, true, false, 0, kForward, kBackward, kOptical, kForward},
        {false, false, false, true, 0, kA, kB, kMorph, kMorph},
    };
    CountingMemHooks hooks;
    int row = 0;
    for (const auto& c : cases) {
        StatePtr st = NewState();
        const int layer = 2;
        // Both per-layer images exist in every row, so a row that expects another image proves
        // precedence and not just a missing layer flow.
        st->layerFlowsA[layer] = NewFlow();
        st->layerFlowsB[layer] = NewFlow();
        if (c.backward) st->backwardFlow = NewFlow();
        if (c.forward) st->forwardFlow = NewFlow();
        if (c.optical) st->opticalFlow = NewOpticalFlow();
        if (c.morph) st->morphFlow = NewMorphFlow();
        st->useFlow[layer] = c.useFlow;
        const KXImage* images[] = {nullptr,         st->layerFlowsA[layer], st->layerFlowsB[layer], st->backwardFlow,
                                   st->forwardFlow, st->OpticalFlowImage(), st->MorphFlowImage()};
        EXPECT_EQ(st->GetLayerFlow(layer), images[c.layerFlow]) << "row " << row;
        EXPECT_EQ(st->GetLayerFlowB(layer), images[c.layerFlowB]) << "row " << row;
        EXPECT_EQ(st->GetEstimatorFlow(), images[c.estimatorFlow]) << "row " << row;
        EXPECT_EQ(st->GetMotionFlow(), images[c.motionFlow]) << "row " << row;
        ++row;
    }
    // Read after the loop, when each row's state has been destroyed, so it covers every
    // combination of owned and borrowed images.
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(Tempiro4State, AllocateLevelFlows)
{
    // The hooks come before the state, so the state's own allocation is counted too.
    CountingMemHooks hooks;
    StatePtr st = NewState();
    st->layerCount = 3;
    st->levelWidth = 8;
    st->levelHeight = 6;
    st->interpolationMethod = 1;
    st->opticalFlow = NewOpticalFlow();
    st->morphFlow = NewMorphFlow();
    st->AllocateLevelFlows(1);
    // Starts at 1 because layer 0 has no image of its own here: it borrows the one of the
    // estimator that useFlow[0] selects.
    for (int i = 1; i < 3; ++i) {
        ASSERT_NE(st->layerFlowsA[i], nullptr);
        EXPECT_EQ(st->layerFlowsA[i]->width, 8);
        EXPECT_EQ(st->layerFlowsA[i]->height, 6);
        EXPECT_EQ(st->layerFlowsA[i]->channels, 2);
        EXPECT_EQ(st->layerFlowsA[i]->pixelType, kKXPixelFloat);
    }
    EXPECT_EQ(st->layerFlowsA[0], st->OpticalFlowImage());
    for (int i = 0; i < 3; ++i) EXPECT_NE(st->layerFlowsB[i], nullptr);
    // With layerCount 3 the slots 0 to 2 are filled and the next one stays empty.
    EXPECT_EQ(st->layerFlowsB[3], nullptr);
    // Must stay null in layered use, since a backward flow would make GetLayerFlow pass over the
    // layer images just made.
    EXPECT_EQ(st->backwardFlow, nullptr);
    // existing images stay; layer 0 follows the estimator it uses
    const long allocations = hooks.Allocations();
    KXImage* a1 = st->layerFlowsA[1];
    st->useFlow[0] = 0;
    st->AllocateLevelFlows(1);
    // The running total also catches an image that is freed and made again, which a count of live
    // blocks would miss.
    EXPECT_EQ(hooks.Allocations(), allocations);
    EXPECT_EQ(st->layerFlowsA[1], a1);
    // Layer 0 is pointed at the other estimator without an allocation. The old pointer was
    // borrowed, so it is dropped and not deleted.
    EXPECT_EQ(st->layerFlowsA[0], st->MorphFlowImage());
    // not layered: the backward flow only
    st->AllocateLevelFlows(0);
    ASSERT_NE(st->backwardFlow, nullptr);
    EXPECT_EQ(st->backwardFlow->width, 8);
    st = nullptr;
    EXPECT_EQ(hooks.Outstanding(), 0);

    // nearest-frame method: no B flows
    st = NewState();
    // The interpolation method is left as the constructor set it; the first half needed method 1
    // to get B flows.
    st->layerCount = 2;
    st->levelWidth = 4;
    st->levelHeight = 4;
    st->AllocateLevelFlows(1);
    EXPECT_NE(st->layerFlowsA[1], nullptr);
    EXPECT_EQ(st->layerFlowsA[0], nullptr);  // no estimator
    EXPECT_EQ(st->layerFlowsB[0], nullptr);
    st = nullptr;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(Tempiro4State, FailingFlowAllocationsLeaveNothing)
{
    // Values 0 and 1 are passed on as the layered argument; 2 is this test's own code for
    // AllocateFullFlows.
    for (int layered = 0; layered <= 2; ++layered) {
        const int runs = ForEachAllocationFailure([&] {
            // Made outside the try block: if the state itself cannot be allocated, there is
            // nothing to inspect and the error goes straight to the helper.
            StatePtr st = NewState();
            st->layerCount = 4;
            st->levelWidth = 8;
            st->levelHeight = 6;
            st->width = 16;
            st->height = 12;
            st->interpolationMethod = 2;
            try {
                if (layered == 2)
                    st->AllocateFullFlows();
                else
                    st->AllocateLevelFlows(layered);
            } catch (KXErr e) {
                EXPECT_EQ(e, kKXErrMemory);
                // The full flows come as a pair, so a failure on the second must also take back
                // the first. Level flows may stay partly built, and the state's destructor frees
                // them.
                if (layered == 2) {
                    EXPECT_TRUE(!st->backwardFlow && !st->forwardFlow);
                }
                // Rethrown so that the helper sees the failure; the state is destroyed on the way
                // out.
                throw;
            }
        });
        // Guards against a loop that passes because hardly any allocation was made to fail.
        EXPECT_GT(runs, 2);
    }
}

TEST(Tempiro4State, AllocateFullFlows)
{
    CountingMemHooks hooks;
    StatePtr st = NewState();
    // Frame and level sizes differ, so the checks show that full flows take 10 x 7 and not 5 x 3.
    st->width = 10;
    st->height = 7;
    st->levelWidth = 5;
    st->levelHeight = 3;
    st->AllocateFullFlows();
    ASSERT_TRUE(st->backwardFlow && st->forwardFlow);
    EXPECT_EQ(st->forwardFlow->width, 10);
    EXPECT_EQ(st->backwardFlow->height, 7);
    KXImage* b = st->backwardFlow;
    const long allocations = hooks.Allocations();
    st->AllocateFullFlows();  // both exist: nothing
    EXPECT_EQ(st->backwardFlow, b);
    EXPECT_EQ(hooks.Allocations(), allocations);

    // one missing: both made again at the frame size; an estimator's image is not deleted
    st->FreeLevelImages();
    st->opticalFlow = NewOpticalFlow();
    // The forward slot is filled with a borrowed image and the backward slot is empty. Deleting
    // the old forward image here would free it a second time when the estimator goes.
    st->forwardFlow = st->OpticalFlowImage();
    st->AllocateFullFlows();
    ASSERT_TRUE(st->backwardFlow && st->forwardFlow);
    EXPECT_NE(st->forwardFlow, st->OpticalFlowImage());
    EXPECT_EQ(st->forwardFlow->width, 10);
    st = nullptr;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(Tempiro4State, FreeLevelImagesForgetsEstimatorImages)
{
    CountingMemHooks hooks;
    StatePtr st = NewState();
    // Baseline with just the state alive; FreeLevelImages must come back to this number, not to 0.
    const long stateOnly = hooks.Outstanding();
    st->opticalFlow = NewOpticalFlow();
    st->morphFlow = NewMorphFlow();
    // Borrowed and owned images are mixed across the slots, and the optical and morph images each
    // sit in two. Slot 9 is used although the test sets no layerCount, so clearing has to go
    // through the whole arrays.
    st->layerFlowsA[0] = st->OpticalFlowImage();
    st->forwardFlow = st->OpticalFlowImage();
    st->layerFlowsA[1] = st->MorphFlowImage();
    st->layerFlowsB[9] = st->MorphFlowImage();
    st->layerFlowsA[9] = NewFlow();
    st->layerFlowsB[0] = NewFlow();
    st->backwardFlow = NewFlow();
    st->FreeLevelImages();
    EXPECT_EQ(hooks.Outstanding(), stateOnly);
    EXPECT_EQ(st->opticalFlow, nullptr);
    EXPECT_EQ(st->morphFlow, nullptr);
    for (int i = 0; i < kQNTempiroMaxLayers; ++i) EXPECT_TRUE(!st->layerFlowsA[i] && !st->layerFlowsB[i]);
    EXPECT_TRUE(!st->backwardFlow && !st->forwardFlow);
    st->FreeLevelImages();  // twice is harmless
    EXPECT_EQ(hooks.Outstanding(), stateOnly);

    // the destructor drops what is left
    st->morphFlow = NewMorphFlow();
    // The destructor has to tell a borrowed image from an owned one just as FreeLevelImages does.
    st->layerFlowsA[0] = st->MorphFlowImage();
    st->layerFlowsB[3] = NewFlow();
    st = nullptr;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

}  // namespace state_test
