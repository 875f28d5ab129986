// The retiming engine's interface: the defaults of its virtual operations, its state's life.
#include <gtest/gtest.h>

#include "imagelib/retime/qntempiro4.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/bare_retime_engine.h"
#include "tests/support/memhooks.h"

namespace engine_test
{

using BareEngine = BareRetimeEngine;

TEST(Tempiro4, Defaults)
{
    BareEngine e;
    // An unlikely start value: the four getters below return 0 for "not supplied", and the check
    // after them shows that none wrote to it.
    float v = -7.0f;
    EXPECT_EQ(e.GetBackgroundSensitivity(&v, 1.0f), 0);
    EXPECT_EQ(e.GetLayerSensitivity(&v, 2, 1.0f), 0);
    EXPECT_EQ(e.GetLayerMatteShrink(&v, 2, 1.0f), 0);
    EXPECT_EQ(e.GetMotionBlurAmount(&v, 1.0f), 0);
    EXPECT_EQ(v, -7.0f);  // "not supplied" leaves the caller's value
    // Starts false so that the true seen afterwards must come from the call. The use-flow settings
    // have no return code and are on by default.
    bool b = false;
    e.GetLayerUseFlow(&b, 3, 1.0f);
    EXPECT_TRUE(b);
    b = false;
    e.GetBackgroundUseFlow(&b, 1.0f);
    EXPECT_TRUE(b);
    EXPECT_EQ(e.GetLastLayer(), 0);  // no state yet
    EXPECT_EQ(e.GetFirstLayer(), 0);
    EXPECT_EQ(e.GetWarpMethod(), 0);
    EXPECT_EQ(e.GetFlowLoadFlag(), 0);
    EXPECT_EQ(e.GetTrackingSetCount(0, 1.0f, 2.0f), 0);
    EXPECT_EQ(e.UseSuppliedVectors(), 0);

    float junk[1];
    // The count and the four pointers start with non-empty values, so the checks prove that the
    // default clears them even though it has no tracking set to give.
    int count = 9;
    float *x0 = junk, *y0 = junk, *x1 = junk, *y1 = junk;
    EXPECT_EQ(e.GetTrackingSet(0, 0, 1.0f, 2.0f, &count, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(!x0 && !y0 && !x1 && !y1);
    e.ReleaseTrackingSet(nullptr, nullptr, nullptr, nullptr);
    unsigned char r = 0, g = 0, bl = 0;
    e.GetOverlayColor(4, 5, 6.0f, &r, &g, &bl);
    EXPECT_TRUE(r == 255 && g == 255 && bl == 255);

    QNImage dummy;
    QNImage* h = &dummy;
    float maxDisplacement = 3.0f;
    EXPECT_EQ(e.GetBackwardVectors(&h, &maxDisplacement, 4), 0);
    EXPECT_EQ(h, nullptr);
    // Set again because the previous call cleared it; otherwise the null check after the forward
    // call would prove nothing.
    h = &dummy;
    EXPECT_EQ(e.GetForwardVectors(&h, &maxDisplacement, 4), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(e.ReleaseBackwardVectors(&dummy), 0);
    EXPECT_EQ(e.ReleaseForwardVectors(&dummy), 0);
    float sx = 0.0f, sy = 0.0f;
    EXPECT_EQ(e.GetVectorScale(&sx, &sy, 4), 0);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
}

TEST(Tempiro4, FramePair)
{
    const struct {
        int direction, reverse;
        float first, second;
    } cases[] = {
        {1, 1, 11, 10}, {2, 1, 9, 10}, {1, 0, 10, 9}, {2, 0, 10, 11}, {0, 0, 10, 10}, {3, 1, 10, 10}, {-1, 0, 10, 10},
    };
    BareEngine e;
    for (const auto& c : cases) {
        float a = -1.0f, b = -1.0f;
        EXPECT_EQ(e.GetFramePair(10, c.direction, c.reverse, &a, &b), 0);
        EXPECT_EQ(a, c.first) << c.direction << " " << c.reverse;
        EXPECT_EQ(b, c.second) << c.direction << " " << c.reverse;
    }
    float a, b;
    // Adding 1 as an int would overflow, so the step has to be taken in a wider type or in float,
    // which holds 2147483648 exactly.
    e.GetFramePair(2147483647, 2, 0, &a, &b);  // no overflow past the last int
    EXPECT_EQ(b, 2147483648.0f);
}

TEST(Tempiro4, StateCreationAndDestruction)
{
    {
        CountingMemHooks hooks;
        BareEngine e;
        EXPECT_EQ(e.CreateInternal(), 0);
        QNTempiro4Internal* first = e.internal;
        ASSERT_NE(first, nullptr);
        // A second call must succeed and keep the existing state. Replacing it would leave the
        // first pointer dangling and raise the allocation count to 2.
        EXPECT_EQ(e.CreateInternal(), 0);
        EXPECT_EQ(e.internal, first);
        EXPECT_EQ(hooks.Allocations(), 1);
        e.ReleaseCaches();  // nothing cached: harmless
    }
    {
        // With no allocation allowed to succeed, creation returns 1 and leaves the pointer null,
        // and releasing the caches must cope with that.
        CountingMemHooks hooks(0);
        BareEngine e;
        EXPECT_EQ(e.CreateInternal(), 1);
        EXPECT_EQ(e.internal, nullptr);
        EXPECT_EQ(hooks.Outstanding(), 0);
        e.ReleaseCaches();
    }
    // Declared outside the blocks below, so the engines are destroyed before the outstanding count
    // is read.
    CountingMemHooks hooks;
    {
        BareEngine neverRendered;
        ASSERT_EQ(neverRendered.CreateInternal(), 0);
    }
    {
        BareEngine withoutState;
    }
    {
        BareEngine* onHeap = new BareEngine();
        ASSERT_EQ(onHeap->CreateInternal(), 0);
        delete onHeap;  // through the library's memory layer, state included
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
    // Without this, the zero above would also pass if the engines had bypassed the hooks.
    EXPECT_GT(hooks.Allocations(), 0);
}

TEST(Tempiro4, PlanningWithoutStateAnswersOne)
{
    BareEngine e;
    QNImage output;
    QNTempiroFrameRequests list;
    // A marker value: without state, planning returns 1 before it touches the caller's list.
    list.count = 77;
    EXPECT_EQ(e.DescribeFrameNeeds(&list, 1.5f, 2.5f, &output, 3, 1, 0.0f, 1, 0, 0), 1);
    EXPECT_EQ(list.count, 77);
}

}  // namespace engine_test
