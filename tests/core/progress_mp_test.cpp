#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/core/qnprogress_mp.h"
#include "tests/support/fixtures.h"
#include "tests/support/threadcontrol.h"

namespace progress_mp_test
{

namespace {
struct Failing : QNIdleAndProgressClass {
    int code = kKXErrAborted;
    int calls = 0;
    void ProgressIdle(float f) override
    {
        ++calls;
        current = f;
        throw static_cast<KXErr>(code);
    }
};
}  // namespace

TEST(ProgressMP, CallingThreadRaisesFlagAndOthersStop)
{
    Failing host;
    host.code = kKXErrMemory;  // whatever code the chain throws is passed on
    std::atomic<int> flag{0};
    QNIldeAndProgressMPInterruptible main(&host, true, &flag), other(&host, false, &flag);
    EXPECT_NO_THROW(other.ProgressIdle(0.5f));
    EXPECT_EQ(other.current, 0.0f);  // other bands record nothing
    try {
        main.ProgressIdle(0.25f);
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrMemory);
    }
    EXPECT_EQ(flag.load(), 1);
    EXPECT_THROW(other.ProgressIdle(0.6f), KXErr);
    // later reports on the calling thread do nothing
    EXPECT_NO_THROW(main.ProgressIdle(0.9f));
    EXPECT_EQ(host.calls, 1);
}

TEST(ProgressMP, NullParentOnlyRecords)
{
    std::atomic<int> flag{0};
    QNIldeAndProgressMPInterruptible main(nullptr, true, &flag);
    main.ProgressIdle(0.4f);
    EXPECT_FLOAT_EQ(main.current, 0.4f);
    EXPECT_EQ(flag.load(), 0);
}

TEST(ProgressMP, PolledRowsCoverEveryRowOnceAndStopOnAbort)
{
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        const int rows = 203;
        std::vector<std::atomic<int>> seen(rows);
        CountingProgress counting;
        QNMP_ParallelRowsPolled(rows, &counting, 5, [&](int, int first, int last) {
            for (int y = first; y <= last; ++y) seen[(size_t)y]++;
        });
        for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[(size_t)y].load(), 1) << y;
        EXPECT_GT(counting.calls, 0);  // the calling thread's band reports between its slices
        // without a progress object each band is a single call
        std::atomic<int> bands{0};
        QNMP_ParallelRowsPolled(rows, nullptr, 5, [&](int, int, int) { ++bands; });
        EXPECT_EQ(bands.load(), QNMP_ThreadCount(rows));

        CountingProgress aborting(2);
        std::atomic<int> done{0};
        try {
            QNMP_ParallelRowsPolled(rows, &aborting, 5, [&](int, int first, int last) { done += last - first + 1; });
            FAIL() << cpus;
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_LT(done.load(), rows);
    }
}

namespace {
// A progress root, as CountingProgress, whose count other threads may read.
struct SharedCountingProgress : QNIdleAndProgressClass {
    explicit SharedCountingProgress(int abortAt = -1) : abortAt(abortAt) {}
    void ProgressIdle(float) override
    {
        if (calls++ >= abortAt && abortAt >= 0) throw kKXErrAborted;
    }
    int abortAt;
    std::atomic<int> calls{0};
};
}  // namespace

// Only the calling thread's band reports to the caller, so the other bands hold their first block
// until it has reported or stopped: the blocks the calling thread runs never depend on how the
// threads are scheduled.
TEST(ProgressMP, PolledBlocksCoverEveryRowOnceAndStopOnAbort)
{
    for (int cpus : {1, 8}) {
        SCOPED_TRACE(cpus);
        ScopedCPUs scoped(cpus);
        const int rows = 403;
        std::vector<std::atomic<int>> seen(rows);
        SharedCountingProgress counting;
        std::atomic<int> mainBlocks{0};
        QNMP_ParallelBlocksPolled(rows, &counting, 3, [&](int chunk, int first, int last) {
            EXPECT_LE(last - first + 1, 3);
            for (int y = first; y <= last; ++y) seen[(size_t)y]++;
            if (chunk == 0) {
                ++mainBlocks;
            } else {  // until the calling thread's band has begun its second block
                EXPECT_TRUE(AwaitCondition([&] { return mainBlocks.load() >= 2; }));
            }
        });
        for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[(size_t)y].load(), 1) << y;
        EXPECT_GT(counting.calls.load(), 0);  // the calling thread's band reports between its blocks

        // The third report aborts; on the host's threads every other band holds its first block
        // until the calling thread's band has stopped, and then starts no other.
        ScopedHostThreads host;
        SharedCountingProgress aborting(2);
        std::atomic<int> done{0};
        try {
            QNMP_ParallelBlocksPolled(rows, &aborting, 3, [&](int chunk, int first, int last) {
                done += last - first + 1;
                if (chunk != 0) {
                    EXPECT_TRUE(ScopedHostThreads::AwaitMainBand());
                }
            });
            FAIL();
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_EQ(aborting.calls.load(), 3);
        EXPECT_LE(done.load(), 3 * 3 + (cpus - 1) * 3);  // three blocks of the calling band, one of each other
    }
}

}  // namespace progress_mp_test
