// Loading as the shared host functions do it, seen from inside: the thread layer's host seam,
// the allocation hooks and the exit-time clean-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "ofx/host/qnofxhost.h"
#include "testhost/host.h"

namespace load_test
{

namespace {
struct Loaded {
    explicit Loaded(testhost::HostOptions o = testhost::HostOptions()) : host(std::move(o))
    {
        setHost(&host.record);
        status = QNLoadAction();
    }
    ~Loaded()
    {
        onUnLoad();
        setHost(nullptr);
    }
    testhost::Host host;
    OfxStatus status;
};
}  // namespace

TEST(GlueLoad, NukeRunsBandsOnTheHostsThreads)
{
    for (const char* name : {testhost::kNukeName, testhost::kOtherName}) {
        testhost::HostOptions o;
        o.name = name;
        o.numCPUs = 4;
        Loaded l(o);
        ASSERT_EQ(l.status, kOfxStatOK);
        std::atomic<int> rows{0};
        int saved = gNumCPUs.load();
        QNMP_SetNumCPUs(4);
        QNMP_ParallelRows(128, [&](int, bool, int first, int last) { rows += last - first + 1; });
        QNMP_SetNumCPUs(saved);
        EXPECT_EQ(rows.load(), 128);
        EXPECT_EQ(l.host.threadRuns.load() > 0, std::string(name) == testhost::kNukeName) << name;
    }
}

TEST(GlueLoad, HooksReportEveryFailureAsNull)
{
    testhost::HostOptions o;
    o.failAllocAfter = 1;
    Loaded l(o);
    void* a = QNUserMallocFunc(nullptr, 64);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(QNUserMallocFunc(nullptr, 64), nullptr);
    QNUserFreeFunc(nullptr, a);
    QNUserFreeFunc(nullptr, nullptr);
    EXPECT_EQ(l.host.blocksFreed.load(), 1);
    EXPECT_THROW(AllocMemory(16), KXErr);  // through the hook: the memory layer raises KXErr 1
}

TEST(GlueLoad, CleanUpRunsOnceAndOnlyAfterALoad)
{
    {
        Loaded l;
        EXPECT_EQ(functracker, 1);
        EXPECT_NE(gUserMallocFunc, nullptr);
        atExitCleanUp();
        EXPECT_EQ(functracker, 0);
        EXPECT_EQ(gUserMallocFunc, nullptr);
        atExitCleanUp();
        EXPECT_EQ(onUnLoad(), kOfxStatOK);
    }
    // a process that exits after Load without Unload stops the pool threads on the way out
    pid_t child = fork();
    if (child == 0) {
        testhost::Host host;
        setHost(&host.record);
        QNLoadAction();
        QNMP_SetNumCPUs(4);
        QNMP_ParallelRows(128, [](int, bool, int, int) {});
        std::exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace load_test
