#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imagelib/core/qnhost.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnmp_blocks.h"
#include "tests/support/childprocess.h"
#include "tests/support/fixtures.h"
#include "tests/support/fpcontrol.h"
#include "tests/support/memhooks.h"
#include "tests/support/threadcontrol.h"

namespace threads_test
{

TEST(ThreadLayer, ThreadCountAndSplit)
{
    {
        ScopedCPUs c(8);
        EXPECT_EQ(QNMP_ThreadCount(100), 6);
        EXPECT_EQ(QNMP_ThreadCount(20), 1);
        EXPECT_EQ(QNMP_ThreadCount(0), 0);
        EXPECT_EQ(QNMP_ThreadCount(1), 1);
    }
    {
        ScopedCPUs c(4);
        EXPECT_EQ(QNMP_ThreadCount(100), 4);
    }
    int f, l;
    int expect[3][2] = {{0, 2}, {3, 5}, {6, 9}};
    for (int i = 0; i < 3; ++i) {
        QNMP_SplitRange(3, i, 10, &f, &l);
        EXPECT_EQ(f, expect[i][0]);
        EXPECT_EQ(l, expect[i][1]);
    }
    QNMP_SplitRange(4, 0, 2, &f, &l);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, -1);
}

TEST(ThreadLayer, StoredCountZeroOrBelowIsUnknown)
{
    ScopedCPUs c(0);
    EXPECT_GE(QNMP_NumCPUs(), 1);
    QNMP_SetNumCPUs(-3);
    EXPECT_GE(QNMP_NumCPUs(), 1);
}

TEST(ThreadLayer, EveryRowVisitedOnce)
{
    for (int cpus : {1, 2, 4, 8}) {
        ScopedCPUs c(cpus);
        const int rows = 517;
        std::vector<std::atomic<int>> hits(rows);
        std::atomic<int> mainBands{0};
        QNMP_ParallelRows(rows, [&](int chunk, bool mainBand, int first, int last) {
            EXPECT_EQ(mainBand, chunk == 0);
            if (mainBand) mainBands++;
            for (int r = first; r <= last; ++r) hits[r]++;
        });
        for (int r = 0; r < rows; ++r) EXPECT_EQ(hits[r].load(), 1) << "cpus " << cpus << " row " << r;
        EXPECT_EQ(mainBands.load(), 1);
    }
}

// A failing block of 800 rows in 2-row blocks ends the dispatch with its code; later blocks are
// not started. `dispatch(body)` runs body over those blocks. The failing block is the calling
// thread's first; every other band holds its first block until the calling thread's band has
// stopped, so that no band can start another block however the threads are scheduled.
template <class Dispatch>
void ExpectFailureStopsBlocks(Dispatch&& dispatch)
{
    ScopedHostThreads host;
    std::atomic<int> started{0};
    try {
        dispatch([&](int chunk, bool, int first, int) {
            started++;
            if (first == 0) throw kKXErrAborted;
            if (chunk != 0) {
                EXPECT_TRUE(ScopedHostThreads::AwaitMainBand());
            }
        });
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrAborted);
    }
    EXPECT_LE(started.load(), 8);  // the failing block and at most the first of each other band
}

TEST(ThreadLayer, BlocksVisitEveryRowOnceAndStopAfterAFailure)
{
    for (int cpus : {1, 3, 8}) {
        ScopedCPUs c(cpus);
        for (int block : {1, 4, 600}) {
            const int rows = 517;
            std::vector<std::atomic<int>> hits(rows);
            std::atomic<int> mainFirst{-1};
            QNMP_ParallelBlocks(rows, block, [&](int, bool mainBand, int first, int last) {
                EXPECT_LE(last - first + 1, block);
                if (mainBand && mainFirst.load() < 0) mainFirst = first;
                for (int r = first; r <= last; ++r) hits[r]++;
            });
            for (int r = 0; r < rows; ++r) ASSERT_EQ(hits[r].load(), 1) << cpus << " " << block << " " << r;
            EXPECT_EQ(mainFirst.load(), 0);  // the main band's first block is the first one
        }
        SCOPED_TRACE(cpus);
        ExpectFailureStopsBlocks([](auto&& body) { QNMP_ParallelBlocks(800, 2, body); });
    }
}

TEST(ThreadLayer, BandBlocksWalkOwnRowsFirstAndGiveAwayTheBack)
{
    const int rows = 517;
    for (int bands : {1, 3, 8, 12, 100}) {
        for (int block : {1, 4, 600}) {
            const QNMP_BandBlocks part(rows, bands, block);
            std::vector<std::atomic<int>> hits(rows);
            std::vector<std::vector<int>> order(bands);  // first rows each band ran, in its order
            std::atomic<int> mainFirst{-1};
            QNMP_ParallelBandBlocks(part, [&](int chunk, bool mainBand, int first, int last) {
                EXPECT_EQ(mainBand, chunk == 0);
                EXPECT_LE(last - first + 1, block);
                if (mainBand && mainFirst.load() < 0) mainFirst = first;
                order[chunk].push_back(first);
                for (int r = first; r <= last; ++r) hits[r]++;
            });
            for (int r = 0; r < rows; ++r) ASSERT_EQ(hits[r].load(), 1) << bands << " " << block << " " << r;
            EXPECT_EQ(mainFirst.load(), 0);
            // the blocks a band runs of its own are its first ones, in order, before any other
            // band's (a band that starts late may find all of its blocks taken)
            for (int b = 0; b < bands; ++b) {
                int bandFirst, bandLast;
                part.Band(b, &bandFirst, &bandLast);
                for (size_t i = 0; i < order[b].size() && order[b][i] >= bandFirst && order[b][i] <= bandLast; ++i)
                    EXPECT_EQ(order[b][i], bandFirst + (int)i * block) << bands << " " << block << " band " << b;
            }
        }
    }
    // a slow band's last blocks are taken by the others, from its back: the calling thread's band
    // holds its first block until some band has run the band's last one
    {
        const QNMP_BandBlocks part(640, 4, 8);
        std::atomic<int> lastBlockBand{-1};
        QNMP_ParallelBandBlocks(part, [&](int chunk, bool, int first, int) {
            if (first == 152) lastBlockBand = chunk;  // band 0 is rows 0..159
            if (chunk == 0 && first == 0) {
                EXPECT_TRUE(AwaitCondition([&] { return lastBlockBand.load() >= 0; }));
            }
        });
        EXPECT_NE(lastBlockBand.load(), 0);
    }
    ExpectFailureStopsBlocks([](auto&& body) { QNMP_ParallelBandBlocks(QNMP_BandBlocks(800, 4, 2), body); });
}

namespace {
void CountingWorker(int, bool, int first, int last, void* a)
{
    auto* n = static_cast<std::atomic<int>*>(a);
    n->fetch_add(last - first + 1 + 1000);
}
}  // namespace

TEST(ThreadLayer, DispatchEdgeCases)
{
    std::atomic<int> n{0};
    EXPECT_THROW(QNMP_Dispatch(1025, 2000, CountingWorker, &n), KXErr);
    EXPECT_EQ(n.load(), 0);
    QNMP_Dispatch(QNMP_ThreadCount(0), 0, CountingWorker, &n);
    EXPECT_EQ(n.load(), 0);
    QNMP_Dispatch(1, 0, CountingWorker, &n);  // one call with the empty range 0..-1
    EXPECT_EQ(n.load(), 1000);
    n = 0;
    QNMP_Dispatch(64, 640, CountingWorker, &n);
    EXPECT_EQ(n.load(), 640 + 64 * 1000);
}

TEST(ThreadLayer, ErrorInAnyBandReachesCallerAfterAllFinished)
{
    ScopedCPUs c(8);
    for (int failing : {0, 3, 7}) {
        std::atomic<int> finished{0};
        std::atomic<bool> thrown{false};
        try {
            QNMP_ParallelRows(800, [&](int chunk, bool, int, int) {
                if (chunk == failing) {
                    thrown = true;
                    throw kKXErrAborted;
                }
                EXPECT_TRUE(AwaitCondition([&] { return thrown.load(); }));  // every other band ends after the failure
                finished++;
            });
            FAIL();
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
        EXPECT_EQ(finished.load(), 7);
    }
    // a KXErr escaping a raw worker on a pool thread is kept and rethrown, not fatal
    auto thrower = [](int chunk, bool, int, int, void*) {
        if (chunk == 5) throw kKXErrInput;
    };
    EXPECT_THROW(QNMP_Dispatch(8, 800, thrower, nullptr), KXErr);
    // code 0 ends the dispatch quietly
    EXPECT_NO_THROW(QNMP_ParallelRows(800, [&](int chunk, bool, int, int) {
        if (chunk == 2) throw kKXErrQuiet;
    }));
}

TEST(ThreadLayer, ConcurrentDispatchesDoNotOverlap)
{
    ScopedCPUs c(4);
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    auto run = [&] {
        for (int k = 0; k < 20; ++k)
            QNMP_ParallelRows(256, [&](int chunk, bool, int, int) {
                if (chunk == 0) {
                    int v = ++inside;
                    int m = maxInside.load();
                    while (v > m && !maxInside.compare_exchange_weak(m, v)) {
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    --inside;
                }
            });
    };
    std::thread t1(run), t2(run);
    t1.join();
    t2.join();
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(ThreadLayer, RestartsAfterStop)
{
    ScopedCPUs c(4);
    std::atomic<int> n{0};
    QNMP_ParallelRows(256, [&](int, bool, int f, int l) { n += l - f + 1; });
    QNMP_StopAllThreads();
    EXPECT_FALSE(gPoolSlots[1].thread.running.load());
    QNMP_ParallelRows(256, [&](int, bool, int f, int l) { n += l - f + 1; });
    EXPECT_EQ(n.load(), 512);
    EXPECT_TRUE(gPoolSlots[1].thread.running.load());
}

TEST(ThreadLayer, NukeHostThreadsRunBandsWithoutPool)
{
    ScopedCPUs c(4);
    ScopedHostThreads host;
    std::vector<std::atomic<int>> hits(300);
    QNMP_ParallelRows(300, [&](int chunk, bool mainBand, int f, int l) {
        EXPECT_EQ(mainBand, chunk == 0);
        for (int r = f; r <= l; ++r) hits[r]++;
    });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(ScopedHostThreads::Calls(), 1);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(gPoolSlots[i].thread.running.load());
    // an error on a host thread reaches the caller
    EXPECT_THROW(QNMP_ParallelRows(300, [&](int chunk, bool, int, int) {
        if (chunk == 2) throw kKXErrAborted;
    }),
                 KXErr);
}

TEST(ThreadLayer, FailingHostMultiThreadFallsBackToPool)
{
    ScopedCPUs c(4);
    ScopedHostThreads host(1);
    std::atomic<int> rows{0};
    QNMP_ParallelRows(300, [&](int, bool, int f, int l) { rows += l - f + 1; });
    EXPECT_EQ(rows.load(), 300);
}

TEST(ThreadLayer, NullHostNameIsHarmless)
{
    QNSetHostIdentity(nullptr, nullptr);
    EXPECT_FALSE(QNHostIsNuke());
}

// Hosts and render-farm wrappers fork worker processes after a plug-in has rendered: the child
// has none of the parent's threads, so its first parallel call starts threads of its own, and its
// exit (which stops the pool) has none of the parent's to wait for. A child that hangs is killed
// after a generous wait and fails the test.
TEST(ThreadLayer, ForkedChildRendersOnThreadsOfItsOwn)
{
    // qemu-i386 itself fails (an assertion of its own) when a child forked while other threads
    // run starts a thread, whatever the program: the 32-bit build cannot show this here.
    if (RunsUnderEmulator()) GTEST_SKIP() << "the emulator cannot start threads in a forked child";
    ScopedCPUs c(4);
    KXImage src(40, 300, 4, kKXPixelU8, 0), over(40, 300, 4, kKXPixelU8, 0);
    FillNoise(src, 3);
    auto render = [&] {
        KXImage dst(40, 300, 4, kKXPixelU8, 0);
        KXImage::CopyRegion(&dst, 0, 0, &over, 0, 0, 40, 300);
        KXImage::CompositeOver(&dst, 0, 0, &src, 0, 0, 39, 299);
        return ImageBytes(dst);
    };
    FillNoise(over, 4);
    const std::vector<uint8_t> expected = render();
    ASSERT_TRUE(gPoolSlots[1].thread.running.load());  // the parent's pool is up
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) std::exit(render() == expected && gPoolSlots[1].thread.running.load() ? 0 : 1);
    ASSERT_GT(child, 0);
    const int status = AwaitChild(child);
    EXPECT_EQ(status, 0) << "the child's wait status: 256 times its exit code, a signal number, or -1 when it hung";
    EXPECT_EQ(render(), expected);  // the parent's pool goes on as before
}

namespace {
// In a fresh copy of this program, where nothing has started the pool: the host's entry runs the
// bands, another thread holds a dispatch open (and with it the pool's lock) while this one forks,
// and the child makes a parallel call of its own. The host runs its bands on the thread that asks,
// so that no thread is starting or ending when the process forks. Exits 0 when the child's call
// ran every row through the host's entry; 6 when the child hung (and was killed), 5 when it failed
// otherwise.
[[noreturn]] void ForkDuringHostThreadDispatch()
{
    ScopedCPUs c(4);
    ScopedHostThreads host(0, true);
    std::atomic<bool> inside{false}, release{false};
    std::thread busy([&] {
        QNMP_ParallelRows(256, [&](int chunk, bool, int, int) {
            if (chunk != 0) return;
            inside = true;
            AwaitCondition([&] { return release.load(); });
        });
    });
    if (!AwaitCondition([&] { return inside.load(); })) std::_Exit(3);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::atomic<int> rows{0};
        QNMP_ParallelRows(256, [&](int, bool, int f, int l) { rows += l - f + 1; });
        std::_Exit(rows.load() == 256 && ScopedHostThreads::Calls() == 2 ? 0 : 1);
    }
    release = true;
    busy.join();
    if (child < 0) std::_Exit(4);
    // Well inside the wait of the test that started this process.
    const int status = AwaitChild(child, std::chrono::seconds(60));
    if (gPoolSlots[1].thread.running.load()) std::_Exit(7);  // the pool was to stay unused
    std::_Exit(status == 0 ? 0 : status == -1 ? 6 : 5);
}

const char kForkChild[] = "fork-during-host-thread-dispatch";
}  // namespace

// The same when the pool never starts: on the host's threads every dispatch still takes the pool's
// lock, so a fork while another thread is inside one leaves the child a lock that nobody will give
// back, unless the child forgets it as it forgets the pool.
TEST(ThreadLayer, ForkedChildDispatchesOnHostThreadsAfterAForkMidDispatch)
{
    // The child starts no thread, so that the emulator of the 32-bit build can run this one too.
    const char* role = TestChildRole();
    if (role && std::strcmp(role, kForkChild) == 0) ForkDuringHostThreadDispatch();
    const int status = RunThisTestAgain(kForkChild);
    EXPECT_EQ(status, 0) << "the wait status: 256 times the exit code (6: the forked child hung), a signal number, "
                            "or -1 when the copy hung";
}

// Hosts switch on flush-to-zero and denormals-are-zero (or change the rounding or the x87
// precision) on the threads that call a plug-in, and the threads they start inherit it. Every band
// runs under the default mode wherever it runs, and the calling thread gets its own mode back
// exactly (its raised flags included), also when a band throws.
TEST(ThreadLayer, BandsRunUnderTheDefaultFloatingPointMode)
{
    struct Path {
        const char* name;
        int cpus;
        bool hostThreads;
    };
    const Path paths[] = {{"one band, inline", 1, false}, {"pool", 8, false}, {"host threads", 8, true}};
    for (const Path& p : paths)
        for (int failingChunk : {-1, 0, 5}) {
            ScopedCPUs c(p.cpus);
            std::unique_ptr<ScopedHostThreads> host(p.hostThreads ? new ScopedHostThreads() : nullptr);
            std::atomic<int> bands{0}, inDefaultMode{0};
            int code = -1;
            QNFPControl after;
            {
                ScopedFPControl mode(kHostOddMode);
                try {
                    QNMP_ParallelRows(256, [&](int chunk, bool, int, int) {
                        const QNFPControl now = QNGetFPControl();
                        bands++;
                        if ((now.mxcsr & ~kQNMXCSRFlags) == kQNDefaultMXCSR && now.x87 == kQNDefaultX87)
                            inDefaultMode++;
                        if (chunk == failingChunk) throw kKXErrAborted;
                    });
                    code = 0;
                } catch (KXErr e) {
                    code = e;
                }
                after = QNGetFPControl();
            }
            const int expectBands = p.cpus == 1 ? 1 : 8;
            const char* what = failingChunk < 0 ? "no failure" : failingChunk == 0 ? "band 0 fails" : "band 5 fails";
            EXPECT_EQ(bands.load(), expectBands) << p.name;
            EXPECT_EQ(inDefaultMode.load(), expectBands) << p.name << ", " << what;
            EXPECT_EQ(code, failingChunk >= 0 && failingChunk < expectBands ? kKXErrAborted : 0)
                << p.name << ", " << what;
            EXPECT_EQ(after.mxcsr, kHostOddMode.mxcsr) << p.name << ", " << what;
            EXPECT_EQ(after.x87, kHostOddMode.x87) << p.name << ", " << what;
        }
}

TEST(ThreadLayer, MutexArrays)
{
    CountingMemHooks hooks;
    QNMP_Mutex** m = QNMP_CreateMutexArray(5);
    QNMP_SpinLock(m[3]);
    EXPECT_FALSE(m[3]->mutex.try_lock());
    QNMP_SpinUnlock(m[3]);
    QNMP_DestroyMutexArray(m);
    QNMP_DestroyMutexArray(nullptr);
    EXPECT_EQ(hooks.Outstanding(), 0);
}

}  // namespace threads_test
