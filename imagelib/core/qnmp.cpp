#include "imagelib/core/qnmp.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <system_error>

#include "imagelib/core/qnfpmode.h"
#include "imagelib/core/qnhost.h"

QNMP_PoolSlot gPoolSlots[kQNMPMaxBands];
QNMP_BinarySemaphore gPoolSemaphore(true);
std::atomic<int> gNumCPUs{0};

// ---- binary semaphore -------------------------------------------------------------------------

QNMP_BinarySemaphore::QNMP_BinarySemaphore(bool startAvailable)
{
    Create();
    if (startAvailable) Signal();
}

QNMP_BinarySemaphore::~QNMP_BinarySemaphore() { Destroy(); }

void QNMP_BinarySemaphore::Create()
{
    if (created) return;
    std::lock_guard<std::mutex> lock(mutex);
    available.store(false);
    initialised = true;
    created = true;
}

bool QNMP_BinarySemaphore::TryTake()
{
    bool expected = true;
    return available.compare_exchange_strong(expected, false);
}

// How long a waiter spins before it sleeps: longer than the gap between two parallel steps of a
// render, short beside a frame.
static const auto kSpinTime = std::chrono::microseconds(200);

void QNMP_BinarySemaphore::Wait()
{
    if (TryTake()) return;
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    do {
        for (int i = 0; i < 16; ++i) {
            if (available.load(std::memory_order_relaxed) && TryTake()) return;
            QNMP_CPURelax();
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    // Sleeping: Signal stores `available` before it reads `sleepers`, and a waiter counts itself
    // before it reads `available` again, so one of the two always sees the other.
    std::unique_lock<std::mutex> lock(mutex);
    sleepers.fetch_add(1);
    cond.wait(lock, [this] { return TryTake(); });
    sleepers.fetch_sub(1);
}

void QNMP_BinarySemaphore::Signal()
{
    available.store(true);
    if (sleepers.load() > 0) {
        // Taking the lock makes sure a waiter that counted itself is inside its wait.
        { std::lock_guard<std::mutex> lock(mutex); }
        cond.notify_one();
    }
}

void QNMP_BinarySemaphore::Destroy()
{
    initialised = false;
    created = false;
}

void QNMP_BinarySemaphore::ResetAfterFork(bool startAvailable)
{
    // New objects over the old ones: a lock or wait of a thread that is gone is never released.
    new (&mutex) std::mutex();
    new (&cond) std::condition_variable();
    sleepers.store(0);
    available.store(startAvailable);
    initialised = true;
    created = true;
}

// ---- pool thread ------------------------------------------------------------------------------

QNMP_Thread::QNMP_Thread() : startSemaphore(false), doneSemaphore(false) {}

QNMP_Thread::~QNMP_Thread()
{
    try {
        Stop();
    } catch (...) {
    }
    startSemaphore.Destroy();
    doneSemaphore.Destroy();
}

void QNMP_Thread::Start(void (*function)(void*), void* argument)
{
    if (running.load()) return;
    if (thread.joinable()) thread.join();  // a thread that ended on its own
    startSemaphore.Create();
    doneSemaphore.Create();
    quit.store(false);
    try {
        thread = std::thread(function, argument);
    } catch (const std::system_error&) {
        throw kKXErrMemory;
    }
    running.store(true);
}

void QNMP_Thread::Stop()
{
    if (!thread.joinable()) {
        running.store(false);
        return;
    }
    quit.store(true);
    startSemaphore.Signal();
    try {
        thread.join();
    } catch (const std::system_error&) {
        throw kKXErrInput;
    }
    running.store(false);
}

void QNMP_Thread::ForgetAfterFork()
{
    new (&thread) std::thread();  // not joinable: nothing to join, and nothing terminates
    startSemaphore.ResetAfterFork(false);
    doneSemaphore.ResetAfterFork(false);
    quit.store(false);
    running.store(false);
}

// ---- CPU count and splitting ------------------------------------------------------------------

int QNMP_NumCPUs()
{
    int n = gNumCPUs.load();
    if (n <= 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? (int)online : 1;
        gNumCPUs.store(n);
    }
    return n;
}

void QNMP_SetNumCPUs(int count) { gNumCPUs.store(count); }

int QNMP_ThreadCount(int rows)
{
    int cpus = QNMP_NumCPUs();
    int k = rows < cpus ? rows : cpus;
    while (k > 1 && rows / k <= 15) --k;
    return k;
}

void QNMP_SplitRange(int chunks, int i, int rows, int* first, int* last)
{
    int q = rows / chunks;
    *first = i * q;
    *last = (i == chunks - 1) ? rows - 1 : (i + 1) * q - 1;
}

// ---- running bands ----------------------------------------------------------------------------

// Runs one slot's band under the default floating-point state, keeping any error in the slot:
// nothing may escape a thread entry.
static void RunSlot(QNMP_PoolSlot& s, bool mainBand)
{
    QNDefaultFPMode fpMode;
    try {
        s.worker(s.chunk, mainBand, s.firstRow, s.lastRow, s.args);
    } catch (KXErr e) {
        s.error = e;
    } catch (const std::bad_alloc&) {
        s.error = kKXErrMemory;
    } catch (...) {
        s.error = kKXErrInput;
    }
    s.done = true;
}

void QNMP_WorkerLoop(void* p)
{
    QNMP_PoolSlot* slot = static_cast<QNMP_PoolSlot*>(p);
    for (;;) {
        slot->thread.startSemaphore.Wait();
        if (slot->thread.quit.load()) break;
        if (slot->worker && !slot->done) RunSlot(*slot, false);
        slot->worker = nullptr;
        slot->thread.doneSemaphore.Signal();
    }
    slot->thread.running.store(false);
}

// A child made by fork() has only the thread that forked: the pool's threads, and a dispatch that
// another thread of the parent was running (on the pool or on the host's threads), stayed behind,
// the pool semaphore with it. The child forgets them, so that its first parallel call starts
// threads of its own and its exit has no thread to stop. Starting threads in the child of a
// multithreaded process is something the C library (glibc) allows, not POSIX, which promises only
// async-signal-safe calls there.
static void ForgetPoolInForkedChild()
{
    for (QNMP_PoolSlot& s : gPoolSlots) {
        s.thread.ForgetAfterFork();
        s.worker = nullptr;
        s.done = false;
    }
    gPoolSemaphore.ResetAfterFork(true);
}

// Registered at load, before any dispatch can take the pool semaphore: every multi-band dispatch
// takes it, those that run on the host's threads (where the pool never starts) included. The C
// library drops the handler when the plug-in that holds it is unloaded.
[[maybe_unused]] static const bool gForkHandled = pthread_atfork(nullptr, nullptr, ForgetPoolInForkedChild) == 0;

void QNMP_RunOnPool(int chunks, QNMP_PoolSlot* slots)
{
    if (chunks < 2) throw kKXErrInput;
    for (int j = 1; j < chunks; ++j)
        if (!slots[j].thread.running.load()) slots[j].thread.Start(QNMP_WorkerLoop, &slots[j]);
    for (int j = 1; j < chunks; ++j) slots[j].thread.startSemaphore.Signal();
    if (!slots[0].done) RunSlot(slots[0], true);
    for (int j = 1; j < chunks; ++j) slots[j].thread.doneSemaphore.Wait();
}

void QNMP_HostThreadEntry(unsigned threadIndex, unsigned threadMax, void* p)
{
    QNMP_PoolSlot* slots = static_cast<QNMP_PoolSlot*>(p);
    if (threadIndex >= threadMax || threadIndex >= (unsigned)kQNMPMaxBands) return;
    QNMP_PoolSlot& s = slots[threadIndex];
    if (s.worker && !s.done) RunSlot(s, threadIndex == 0);
}

namespace {
struct PoolLock {
    PoolLock() { gPoolSemaphore.Wait(); }
    ~PoolLock() { gPoolSemaphore.Signal(); }
};
}  // namespace

void QNMP_Dispatch(int threads, int rows, QNMP_Worker worker, void* args)
{
    if (!gPoolSemaphore.created) {
        gPoolSemaphore.Create();
        gPoolSemaphore.Signal();
    }
    if (threads == 1 || rows == 1) {
        QNDefaultFPMode fpMode;
        worker(0, true, 0, rows - 1, args);
        return;
    }
    if (threads > kQNMPMaxBands) throw kKXErrInput;
    if (threads < 1) return;

    int error = 0;
    {
        PoolLock lock;
        for (int i = 0; i < threads; ++i) {
            QNMP_PoolSlot& s = gPoolSlots[i];
            QNMP_SplitRange(threads, i, rows, &s.firstRow, &s.lastRow);
            s.args = args;
            s.worker = worker;
            s.chunk = i;
            s.error = 0;
            s.done = false;
        }
        bool ranOnHost = false;
        if (QNHostIsNuke() && gQNHostMultiThread) {
            int status = gQNHostMultiThread(QNMP_HostThreadEntry, (unsigned)threads, gPoolSlots);
            ranOnHost = (status == 0);
            if (ranOnHost) {
                // A host that answered success but skipped a band still gets every band run.
                for (int i = 0; i < threads; ++i)
                    if (!gPoolSlots[i].done) ranOnHost = false;
            }
        }
        if (!ranOnHost) QNMP_RunOnPool(threads, gPoolSlots);
        // The calling thread's band wins; otherwise the first band that failed.
        for (int i = 0; i < threads && !error; ++i) error = gPoolSlots[i].error;
        for (int i = 0; i < threads; ++i) gPoolSlots[i].worker = nullptr;
    }
    KXThrowIfError(error);
}

void QNMP_StopAllThreads()
{
    PoolLock lock;
    for (int i = 0; i < kQNMPMaxBands; ++i) gPoolSlots[i].thread.Stop();
}

// ---- mutex arrays -----------------------------------------------------------------------------

namespace {
// Hidden in front of the pointer array: how many mutexes there are and where their block is.
struct MutexArrayHeader {
    std::size_t count;
    QNMP_Mutex* block;
};
}  // namespace

QNMP_Mutex** QNMP_CreateMutexArray(int n)
{
    std::size_t count = n > 0 ? (std::size_t)n : 0;
    void* raw = AllocMemory(sizeof(MutexArrayHeader) + sizeof(QNMP_Mutex*) * (count + 1));
    QNMP_Mutex* block;
    try {
        block = static_cast<QNMP_Mutex*>(AllocMemory(sizeof(QNMP_Mutex) * (count ? count : 1)));
    } catch (KXErr) {
        FreeMemory(raw);
        throw;
    }
    MutexArrayHeader* header = static_cast<MutexArrayHeader*>(raw);
    header->count = count;
    header->block = block;
    QNMP_Mutex** array = reinterpret_cast<QNMP_Mutex**>(header + 1);
    for (std::size_t i = 0; i < count; ++i) {
        QNMP_Mutex* m = new (&block[i]) QNMP_Mutex();
        m->initialised = true;
        array[i] = m;
    }
    array[count] = nullptr;
    return array;
}

void QNMP_DestroyMutexArray(QNMP_Mutex** array)
{
    if (!array) return;
    MutexArrayHeader* header = reinterpret_cast<MutexArrayHeader*>(array) - 1;
    for (std::size_t i = header->count; i-- > 0;) header->block[i].~QNMP_Mutex();
    FreeMemory(header->block);
    FreeMemory(header);
}

void QNMP_SpinLock(QNMP_Mutex* m)
{
    while (!m->mutex.try_lock()) {
    }
}

void QNMP_SpinUnlock(QNMP_Mutex* m) { m->mutex.unlock(); }
