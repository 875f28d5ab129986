// Loading as the shared host functions do it, seen from inside: the thread layer's host seam,
// the allocation hooks and the exit-time clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "ofx/host/qnofxhost.h"
#include "testhost/host.h"
#include "tests/support/childprocess.h"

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

namespace {
// Registered before the plug-in's own exit handler, so it runs after that one: a process whose
// pool threads still run there (or whose plug-in still counts as loaded) exits 3.
void CheckCleanedUpAtExit()
{
    if (gPoolSlots[1].thread.running.load() || functracker != 0) std::_Exit(3);
}

// A process that loads, renders in parallel and exits without Unload: the plug-in's exit handler
// stops the pool threads on the way out. Exits 0 when it did.
[[noreturn]] void ExitAfterLoadWithoutUnload()
{
    std::atexit(CheckCleanedUpAtExit);
    static testhost::Host* host = new testhost::Host();  // lives on through the exit
    setHost(&host->record);
    if (QNLoadAction() != kOfxStatOK) std::_Exit(4);
    QNMP_SetNumCPUs(4);
    QNMP_ParallelRows(128, [](int, bool, int, int) {});
    if (!gPoolSlots[1].thread.running.load()) std::_Exit(5);  // the pool had threads to stop
    std::exit(0);
}

const char kExitChild[] = "exit-after-load";
}  // namespace

TEST(GlueLoad, CleanUpRunsOnceAndOnlyAfterALoad)
{
    const char* role = TestChildRole();
    if (role && std::strcmp(role, kExitChild) == 0) ExitAfterLoadWithoutUnload();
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
    // The exit is seen in a fresh copy of this program: a fork of this one would carry the locks
    // and thread handles of threads that earlier tests left running, which the child does not have.
    const int status = RunThisTestAgain(kExitChild);
    EXPECT_EQ(status, 0) << "the child's wait status: 256 times its exit code, a signal number, or -1 when it hung";
}

}  // namespace load_test
