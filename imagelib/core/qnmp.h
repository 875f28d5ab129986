#pragma once
// Row-parallel thread layer: splits a row range into bands and runs one band worker per band,
// on a process-wide pool of parked threads (or on the host's threads on Nuke).
//
// Floating-point state: every band runs under the default state (round to nearest, no
// flush-to-zero, no denormals-are-zero, exceptions masked, x87 extended precision; see
// qnfpmode.h), whatever thread runs it -- the calling thread (the single inline band, or band 0),
// a pool thread or a host thread -- and the thread gets its own state back afterwards, also when
// the band throws. Work that one CPU may run on the calling thread and several CPUs run in bands
// (a forward-warp pass drawn as one band) runs under the default state too, and so do the values
// computed before the bands that the bands then read beside their own (the convolution's widened
// weights): whatever the caller's mode, the CPU count and timing never change a result. Other code
// that an operation runs outside its bands (its checks, its kernel weights, its serial steps) runs
// under the caller's own state, the same on any CPU count: a direct caller of the library that
// wants results independent of its thread's mode calls with the default state, as the plug-ins'
// actions do (they run inside a QNDefaultFPMode).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "imagelib/core/kxerr.h"
#include "imagelib/core/qnmem.h"

// A band worker: rows first..last inclusive. `mainBand` is true for chunk 0 only.
typedef void (*QNMP_Worker)(int chunk, bool mainBand, int first, int last, void* args);

const int kQNMPMaxBands = 1024;

// One step of a spin-wait: tells the core it is waiting, so that its sibling thread runs freely.
inline void QNMP_CPURelax()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// A waiter first spins for a short while (yielding to other runnable threads) and only then
// sleeps: the bands of a render are started and joined hundreds of times per frame, and waking
// a sleeping thread through the kernel costs more than many a band takes. Signal enters the kernel
// only when a waiter sleeps.
class QNMP_BinarySemaphore : public QNMem {
public:
    explicit QNMP_BinarySemaphore(bool startAvailable);
    virtual ~QNMP_BinarySemaphore();
    void Create();
    void Wait();
    void Signal();
    void Destroy();

    bool initialised = false;
    std::mutex mutex;
    std::condition_variable cond;
    std::atomic<bool> available{false};
    std::atomic<int> sleepers{0};
    bool created = false;

    // In a child made by fork(): a fresh semaphore in the given state, without touching a lock
    // that a thread of the parent may have held.
    void ResetAfterFork(bool startAvailable);

private:
    bool TryTake();
};

class QNMP_Thread : public QNMem {
public:
    QNMP_Thread();
    virtual ~QNMP_Thread();
    void Start(void (*function)(void*), void* argument);
    void Stop();
    // In a child made by fork(): the thread stayed in the parent; drop its handle unjoined.
    void ForgetAfterFork();

    QNMP_BinarySemaphore startSemaphore;
    QNMP_BinarySemaphore doneSemaphore;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
};

struct QNMP_PoolSlot {
    QNMP_Thread thread;
    int firstRow = -1;
    int lastRow = -1;
    void* args = nullptr;
    QNMP_Worker worker = nullptr;
    int chunk = 0;
    int error = 0;        // a KXErr that escaped this band's worker
    bool done = false;    // the band ran (used when the host's threads fail us)
};

extern QNMP_PoolSlot gPoolSlots[kQNMPMaxBands];
extern QNMP_BinarySemaphore gPoolSemaphore;
extern std::atomic<int> gNumCPUs;

void QNMP_Dispatch(int threads, int rows, QNMP_Worker worker, void* args);
int QNMP_ThreadCount(int rows);
int QNMP_NumCPUs();
void QNMP_SetNumCPUs(int count);
void QNMP_SplitRange(int chunks, int i, int rows, int* first, int* last);
void QNMP_RunOnPool(int chunks, QNMP_PoolSlot* slots);
void QNMP_HostThreadEntry(unsigned threadIndex, unsigned threadMax, void* slots);
void QNMP_WorkerLoop(void* slot);
void QNMP_StopAllThreads();

struct QNMP_Mutex {
    bool initialised = false;
    std::mutex mutex;
};
QNMP_Mutex** QNMP_CreateMutexArray(int n);
void QNMP_DestroyMutexArray(QNMP_Mutex** array);
void QNMP_SpinLock(QNMP_Mutex* mutex);
void QNMP_SpinUnlock(QNMP_Mutex* mutex);

// The calling pattern of every parallel operation, written once: runs body(chunk, mainBand,
// first, last) over `rows` rows in QNMP_ThreadCount(rows) bands, catches a KXErr raised in any
// band into one error cell, and throws a non-zero code again once every band has finished.
template <class Body>
void QNMP_ParallelRows(int rows, Body&& body, int threads = -1)
{
    using BodyType = std::remove_reference_t<Body>;
    struct Ctx {
        BodyType* body;
        std::atomic<int> error;
    } ctx{&body, {0}};
    QNMP_Worker w = [](int chunk, bool mainBand, int first, int last, void* a) {
        Ctx* c = static_cast<Ctx*>(a);
        try {
            (*c->body)(chunk, mainBand, first, last);
        } catch (KXErr e) {
            c->error.store(e);
        }
    };
    try {
        QNMP_Dispatch(threads < 0 ? QNMP_ThreadCount(rows) : threads, rows, w, &ctx);
    } catch (KXErr e) {
        KXThrowIfError(e);
    }
    KXThrowIfError(ctx.error.load());
}
