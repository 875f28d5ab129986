#include <gtest/gtest.h>

#include <atomic>

#include "imagelib/core/qnprogress_mp.h"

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
