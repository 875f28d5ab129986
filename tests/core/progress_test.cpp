/*
 * Drives chains of progress objects: a report is recorded, mapped into the parent's range and
 * passed on to the root, where a host callback can turn it into a thrown KXErr.
 */
#include <gtest/gtest.h>

#include "imagelib/core/qnprogress.h"

namespace progress_test
{

namespace {
int gAbortPolls = 0;
int gAbortAfter = 0;
int FakeAbort(void*)
{
    // The count goes up first, so with gAbortAfter = 2 the third poll is the first to abort.
    return ++gAbortPolls > gAbortAfter ? 1 : 0;
}
}  // namespace

TEST(Progress, ChildMapsIntoParentRange)
{
    QNIdleAndProgressClass root(nullptr);
    QNIdleAndProgressClass parent(&root);
    parent.SetRange(0.25f, 0.75f);
    QNIdleAndProgressClass child(&parent);
    child.ProgressIdle(0.3f);
    EXPECT_FLOAT_EQ(child.current, 0.3f);
    // 0.25 + 0.3 * (0.75 - 0.25) = 0.4.
    EXPECT_FLOAT_EQ(parent.current, 0.4f);
    EXPECT_FLOAT_EQ(root.current, 0.4f);

    parent.CollapseRange();
    // The collapsed range has no width left, so no child report can move the parent.
    child.ProgressIdle(0.9f);
    EXPECT_FLOAT_EQ(parent.current, 0.4f);

    QNIdleAndProgressClass r(nullptr);
    r.SetRange(0.2f, 0.6f);
    r.IdleAtRangeEnd();
    EXPECT_FLOAT_EQ(r.current, 0.6f);
}

TEST(Progress, InterruptedRaisesBeforeParentHears)
{
    QNIdleAndProgressClass parent(nullptr);
    QNIdleAndProgressClass child(&parent);
    child.SetInterrupted(true);
    EXPECT_THROW(child.ProgressIdle(0.5f), KXErr);
    EXPECT_FLOAT_EQ(child.current, 0.5f);
    EXPECT_FLOAT_EQ(parent.current, 0.0f);
}

TEST(Progress, HostAbortTravelsThroughThreeLevels)
{
    OFXIdleProgress nullRoot(nullptr, nullptr, nullptr);
    EXPECT_NO_THROW(nullRoot.ProgressIdle(0.5f));

    QNHostEffectSuite suite{FakeAbort};
    gAbortPolls = 0;
    gAbortAfter = 2;
    OFXIdleProgress root(nullptr, &suite, nullptr);
    QNIdleAndProgressClass a(&root), b(&a), c(&b);
    c.ProgressIdle(0.1f);
    // Idle polls the host too, which makes the next report the third poll.
    c.Idle();
    try {
        c.ProgressIdle(0.2f);
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    EXPECT_EQ(gAbortPolls, 3);
}

}  // namespace progress_test
