// Frame planning: the frames, tracking frames and mattes a render will ask for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/retime/qntempiro4_state.h"
#include "tests/support/fake_retime_host.h"
#include "tests/support/memhooks.h"

namespace plan_test
{

using Req = std::array<int, 3>;  // kind, frame, layer
const int T = kQNTempiroTrackFrame, S = kQNTempiroSourceFrame, M = kQNTempiroMatte;

std::vector<Req> List(const QNTempiroFrameRequests& r)
{
    std::vector<Req> v;
    for (int i = 0; i < r.count; ++i) v.push_back({r.kind[i], r.frame[i], r.layer[i]});
    return v;
}

struct Planner : ::testing::Test {
    Planner()
    {
        EXPECT_EQ(host.CreateInternal(), 0);
        output = host.NewOutput(64, 48, kKXPixelU8);
        std::memset(&list, 0x7F, sizeof list);
    }
    int Plan(float time, int motionMode, int trackSource, int layers, float nextTime = NAN, float compensation = 0.0f)
    {
        if (std::isnan(nextTime)) nextTime = time + 1.0f;
        return host.DescribeFrameNeeds(&list, time, nextTime, output, motionMode, 1, compensation, 1, trackSource,
                                       layers);
    }
    // The internal entry, with every argument a render takes.
    int PlanFull(float time, int inputFieldMode, int outputFieldMode, int layers, const float* shrinks,
                 int keepFlows = 1, float inputRate = 30.0f, int trackSource = 0)
    {
        const float ones[kQNTempiroMaxLayers] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        return host.internal->DescribeFrameNeeds(&host, &list, time, time + 1.0f, output, inputFieldMode, inputRate,
                                                 outputFieldMode, 30.0f, 3, 1, 0.0f, 1, trackSource, keepFlows, 1.0f,
                                                 layers, shrinks, ones);
    }
    void PutEstimatorInState() { host.internal->morphFlow = QN_NEW KXMorphFlow(0, 16, 12, 0, 2); }

    FakeRetimeHost host;
    QNImage* output = nullptr;
    QNTempiroFrameRequests list;
};


TEST_F(Planner, OneLayerByTrackSource)
{
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{T, 10, -1}, {T, 11, -1}, {S, 10, -1}, {S, 11, -1}}));
    EXPECT_EQ(list.frameSetCode, 2);
    EXPECT_EQ(list.matteCount, 0);
    ASSERT_EQ(Plan(10.4f, 3, 1, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 10, -1}, {S, 11, -1}}));
    ASSERT_EQ(Plan(10.4f, 3, 2, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{T, 10, -1}, {T, 11, -1}}));
    // an integer time needs no motion: the source frames only
    ASSERT_EQ(Plan(12.0f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 12, -1}, {S, 13, -1}}));
    EXPECT_EQ(list.frameSetCode, 2);
    ASSERT_EQ(Plan(12.003f, 3, 0, 0), 0);
    EXPECT_EQ(list.count, 2);
    ASSERT_EQ(Plan(12.01f, 3, 0, 0), 0);
    EXPECT_EQ(list.count, 4);
    ASSERT_EQ(Plan(12.997f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 12, -1}, {S, 13, -1}}));
    // motion mode 0: no motion either
    ASSERT_EQ(Plan(10.4f, 0, 0, 0), 0);
    EXPECT_EQ(list.count, 2);
    // the time goes through the host's mapping
    host.sourceTime = [](float t) { return t * 0.5f; };
    ASSERT_EQ(Plan(41.0f, 4, 1, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 20, -1}, {S, 21, -1}}));
}

TEST_F(Planner, ALayeredPlanAsksForEveryMatte)
{
    ASSERT_EQ(Plan(10.4f, 3, 0, 2), 0);
    EXPECT_EQ(List(list),
              (std::vector<Req>{
                  {T, 10, -1}, {T, 11, -1}, {S, 10, -1}, {S, 11, -1}, {M, 10, 0}, {M, 11, 0}, {M, 10, 1}, {M, 11, 1}}));
    EXPECT_EQ(list.frameSetCode, 4);
    EXPECT_EQ(list.matteCount, 4);
    EXPECT_EQ(host.GetLastLayer(), 2);
    ASSERT_EQ(Plan(10.4f, 3, 1, 1), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 10, -1}, {S, 11, -1}, {M, 10, 0}, {M, 11, 0}}));
    EXPECT_EQ(list.frameSetCode, 2);
    EXPECT_EQ(list.matteCount, 2);
    EXPECT_EQ(host.GetLastLayer(), 1);
    ASSERT_EQ(Plan(10.4f, 3, 2, 1), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{T, 10, -1}, {T, 11, -1}, {M, 10, 0}, {M, 11, 0}}));
    EXPECT_EQ(list.frameSetCode, 2);
    // without motion the mattes are not needed
    ASSERT_EQ(Plan(10.0f, 3, 0, 1), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 10, -1}, {S, 11, -1}}));
    // ... unless a single layer is drawn: it is cut out even without motion
    host.lastLayer = 0;
    ASSERT_EQ(Plan(10.0f, 0, 0, 1), 0);
    EXPECT_EQ(list.frameSetCode, 4);
    EXPECT_EQ(list.count, 6);
    host.lastLayer.reset();
    ASSERT_EQ(Plan(10.0f, 3, 0, 0), 0);
    EXPECT_EQ(host.GetLastLayer(), 0);
}

TEST_F(Planner, NineLayersFitTenDoNot)
{
    ASSERT_EQ(Plan(10.4f, 3, 0, 9), 0);
    EXPECT_EQ(list.count, 22);
    EXPECT_EQ(list.matteCount, 18);
    EXPECT_EQ(List(list).back(), (Req{M, 11, 8}));
    EXPECT_EQ(host.GetLastLayer(), 9);

    QNTempiroFrameRequests before;
    std::memset(&before, 0x7F, sizeof before);
    std::memcpy(&list, &before, sizeof list);
    host.sourceTimeQueries.clear();
    EXPECT_EQ(Plan(10.4f, 3, 0, 10), 5);
    EXPECT_EQ(Plan(10.4f, 3, 0, -1), 5);
    EXPECT_EQ(std::memcmp(&list, &before, sizeof list), 0);
    EXPECT_TRUE(host.sourceTimeQueries.empty());  // nothing asked
    EXPECT_EQ(host.GetLastLayer(), 9);            // nothing sized
}

TEST_F(Planner, TwoPassesOfNineLayersFillTheListExactly)
{
    const float shrinks[9] = {};
    ASSERT_EQ(PlanFull(10.25f, 0, 1, 9, shrinks), 0);
    ASSERT_EQ(list.count, kQNTempiroMaxRequests);
    const std::vector<Req> v = List(list);
    EXPECT_EQ(v[0], (Req{T, 10, -1}));
    EXPECT_EQ(v[21], (Req{M, 11, 8}));
    EXPECT_EQ(v[22], (Req{T, 10, -1}));  // second pass at 10.75
    EXPECT_EQ(v[43], (Req{M, 11, 8}));
    EXPECT_EQ(host.sourceTimeQueries, (std::vector<float>{10.25f, 11.25f, 10.25f, 10.75f, 10.75f, 11.25f}));
    // a full list takes no more
    list.Append(S, 1, -1);
    EXPECT_EQ(list.count, kQNTempiroMaxRequests);
    EXPECT_EQ(list.layer[kQNTempiroMaxRequests - 1], 8);
}

TEST_F(Planner, FrameKindsSwitchMotionOff)
{
    host.frameKinds[11] = 1;  // kinds differ
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, 10, -1}, {S, 11, -1}}));
    EXPECT_EQ(host.interpolationMethod, 0);
    EXPECT_EQ(host.frameKindQueries, (std::vector<float>{10.0f, 11.0f}));
    host.frameKinds = {{10, 3}, {11, 3}};
    ASSERT_EQ(Plan(10.4f, 3, 0, 1), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(host.motionMode, 0);
    EXPECT_EQ(host.interpolationMethod, 0);
    host.frameKinds = {{10, 4}, {11, 2}};  // kind 4 wins over differing kinds
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(host.interpolationMethod, 1);
    host.frameKinds = {{10, 2}, {11, 2}};
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(list.count, 4);
}

TEST_F(Planner, ShortcutNeedsNoShrinkAndNoCompensation)
{
    // compensation with a playback speed other than 1:1 needs motion at an integer time
    ASSERT_EQ(Plan(12.0f, 3, 0, 0, 13.5f, 0.5f), 0);
    EXPECT_EQ(list.count, 4);
    host.internal->width = 0;  // make the next set-up a change so that it takes the factor
    ASSERT_EQ(Plan(12.0f, 3, 0, 0, 13.5f, 0.004f), 0);
    EXPECT_EQ(list.count, 2);
    ASSERT_EQ(Plan(12.0f, 3, 0, 0, 12.0f, 0.5f), 0);  // the same source time: no speed
    EXPECT_EQ(list.count, 2);
    // a foreground matte shrink needs the layers even at an integer time
    const float shrink[1] = {0.5f};
    ASSERT_EQ(PlanFull(12.0f, 0, 0, 1, shrink), 0);
    EXPECT_EQ(list.count, 6);
    const float none[1] = {0.0f};
    ASSERT_EQ(PlanFull(12.0f, 0, 0, 1, none), 0);
    EXPECT_EQ(list.count, 2);
}

TEST_F(Planner, InterlacedInputCountsFields)
{
    const float none[1] = {0.0f};
    // 5.25 frames are field 10.5: fields 10 and 11 are both in frame 5
    ASSERT_EQ(PlanFull(5.25f, 1, 0, 0, none), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{T, 5, -1}, {T, 5, -1}, {S, 5, -1}, {S, 5, -1}}));
    EXPECT_EQ(host.frameKindQueries, (std::vector<float>{5.0f, 5.0f}));  // half a frame on
    ASSERT_EQ(PlanFull(5.75f, 2, 0, 0, none), 0);                        // fields 11.5: 11 and 12
    EXPECT_EQ(List(list), (std::vector<Req>{{T, 5, -1}, {T, 6, -1}, {S, 5, -1}, {S, 6, -1}}));
}

TEST_F(Planner, NegativeAndNonFiniteTimes)
{
    ASSERT_EQ(Plan(-0.25f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{T, -1, -1}, {T, 0, -1}, {S, -1, -1}, {S, 0, -1}}));
    EXPECT_EQ(host.frameKindQueries, (std::vector<float>{-1.0f, 0.0f}));
    ASSERT_EQ(Plan(-3.0f, 3, 0, 0), 0);
    EXPECT_EQ(List(list), (std::vector<Req>{{S, -3, -1}, {S, -2, -1}}));

    for (float bad : {NAN, INFINITY, -INFINITY, 3e9f}) {
        host.sourceTime = [bad](float) { return bad; };
        PutEstimatorInState();
        list.count = 3;
        EXPECT_EQ(Plan(1.5f, 3, 0, 0), 5) << bad;
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(host.internal->morphFlow, nullptr);
    }
    // the next output's time too
    host.sourceTime = [](float t) { return t < 2.0f ? t : NAN; };
    EXPECT_EQ(Plan(1.5f, 3, 0, 0, 2.5f), 5);
    // a field number past the last int
    host.sourceTime = [](float t) { return t; };
    const float none[1] = {0.0f};
    EXPECT_EQ(PlanFull(2e9f, 1, 0, 0, none), 5);
}

TEST_F(Planner, OutputWithoutImage)
{
    QNImage bare;  // no image at all
    QNImage* empty = host.NewOutput(0, 0, kKXPixelU8);
    list.count = 3;
    EXPECT_EQ(host.DescribeFrameNeeds(&list, 10.4f, 11.4f, nullptr, 3, 1, 0.0f, 1, 0, 0), 5);
    EXPECT_EQ(host.DescribeFrameNeeds(&list, 10.4f, 11.4f, &bare, 3, 1, 0.0f, 1, 0, 0), 5);
    EXPECT_EQ(host.DescribeFrameNeeds(&list, 10.4f, 11.4f, empty, 3, 1, 0.0f, 1, 0, 0), 5);
    EXPECT_EQ(host.DescribeFrameNeeds(nullptr, 10.4f, 11.4f, output, 3, 1, 0.0f, 1, 0, 0), 5);
    EXPECT_EQ(list.count, 3);
    EXPECT_TRUE(host.sourceTimeQueries.empty());
}

TEST_F(Planner, CachesAndSwallowedErrors)
{
    // a fractional time with keep-flows keeps the caches
    PutEstimatorInState();
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_NE(host.internal->morphFlow, nullptr);
    // an integer time drops them
    ASSERT_EQ(Plan(10.0f, 3, 0, 0), 0);
    EXPECT_EQ(host.internal->morphFlow, nullptr);
    // so does keep-flows 0
    PutEstimatorInState();
    const float none[1] = {0.0f};
    ASSERT_EQ(PlanFull(10.4f, 0, 0, 0, none, 0), 0);
    EXPECT_EQ(host.internal->morphFlow, nullptr);
    // so do kinds that switch motion off
    PutEstimatorInState();
    host.frameKinds[10] = 3;
    ASSERT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(host.internal->morphFlow, nullptr);
    host.frameKinds.clear();

    // the host's error and a bad rate end the plan quietly: 0, the list as filled, no caches
    PutEstimatorInState();
    host.sourceTimeAnswer = 6;
    list.count = 3;
    EXPECT_EQ(Plan(10.4f, 3, 0, 0), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(host.internal->morphFlow, nullptr);
    host.sourceTimeAnswer = 0;
    PutEstimatorInState();
    EXPECT_EQ(PlanFull(10.4f, 0, 0, 0, none, 1, 0.01f), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(host.internal->morphFlow, nullptr);
    // a time that names no frame in the second pass: nothing listed
    int calls = 0;
    host.sourceTime = [&calls](float t) { return ++calls > 4 ? NAN : t; };
    EXPECT_EQ(PlanFull(10.4f, 0, 1, 0, none), 5);
    EXPECT_EQ(list.count, 0);
}

TEST_F(Planner, PlanningAllocatesNothing)
{
    CountingMemHooks hooks;
    ASSERT_EQ(Plan(10.4f, 3, 0, 3), 0);
    ASSERT_EQ(Plan(10.0f, 4, 1, 0), 0);
    EXPECT_EQ(hooks.Allocations(), 0);
}

}  // namespace plan_test
