#pragma once
// Ordering the bands of a parallel call without relying on timing: a bounded wait for a condition,
// and a stand-in for a host that runs the bands on threads of its own, which tells the other bands
// when the calling thread's band has ended.
#include <atomic>
#include <chrono>
#include <thread>

// Waits, sleeping briefly between looks, until `done()` holds, and returns true; gives up after a
// limit far beyond any real wait (only a fault gets there) and returns false, so that a fault shows
// as a failed expectation instead of a hung test.
template <class Done>
bool AwaitCondition(Done&& done, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// While alive, the thread layer takes the host for Nuke and runs every dispatch through this
// host's multithread entry: band 0 on the calling thread, each other band on a thread started for
// the call. A non-zero `status` makes the entry refuse without running anything, as a host whose
// threads fail us does. With `serial`, the entry runs every band on the calling thread instead,
// the last band first and band 0 last, and so never has a thread of its own starting or ending
// (what a test that forks needs: a thread caught mid-start or mid-exit by the fork may hold a lock
// of the C library or of a sanitizer's runtime that the child would wait on for ever). The pool's
// threads are stopped first.
class ScopedHostThreads {
public:
    explicit ScopedHostThreads(int status = 0, bool serial = false);
    ~ScopedHostThreads();
    ScopedHostThreads(const ScopedHostThreads&) = delete;
    ScopedHostThreads& operator=(const ScopedHostThreads&) = delete;

    // How many times the entry was called.
    static int Calls();
    // True from the moment the calling thread's band of the current call has returned until the
    // next call: a band that waits for it starts nothing more before the calling thread's band has
    // stopped, however the threads are scheduled.
    static bool MainBandDone();
    // Waits (AwaitCondition) until the calling thread's band has returned; false if it never did.
    static bool AwaitMainBand();
};
