#include "testhost/ofxrender/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace ofxrender
{

namespace
{

// How many write windows are open; or kDeferred once the last has closed with a signal waiting,
// until the caller ends the program; or kEnding once a signal is ending it. And the first signal
// that came while one was open. Lock-free atomics: a handler may touch them on any thread.
const int kEnding = -1;
const int kDeferred = -2;
std::atomic<int> windows{0};
std::atomic<int> waiting{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need lock-free atomics");

// The signals that end a program by default and that a program can catch, but for those that
// report a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS):
// those cannot wait, and are left as they are. SIGXFSZ is ignored instead (see below).
std::vector<int> EndingSignals()
{
    std::vector<int> all = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                            SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) all.push_back(s);
    return all;
}

// Ends the program as `signal` would have, from any thread.
[[noreturn]] void End(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the signal's default ends the program
}

// Takes the end over from the state `from` (0 or kDeferred): true where this thread is to end the
// program. Another thread that already took it leaves this one nothing to do but wait for it.
bool TakeEnd(int from)
{
    return windows.compare_exchange_strong(from, kEnding);
}

// No window open, or one closed with a signal waiting: the signal ends the program now (the first
// that came, where one waited). One open: it waits.
void Hold(int signal)
{
    int none = 0;
    waiting.compare_exchange_strong(none, signal);
    if (TakeEnd(0) || TakeEnd(kDeferred)) End(waiting.load());
}

}  // namespace

void HoldEndingSignalsWhileWriting()
{
    struct sigaction hold = {};
    hold.sa_handler = Hold;
    sigemptyset(&hold.sa_mask);
    const std::vector<int> ending = EndingSignals();
    for (int signal : ending) sigaddset(&hold.sa_mask, signal);
    // the plug-in's threads go on with what they were doing while a signal waits
    hold.sa_flags = SA_RESTART;
    for (int signal : ending) {
        struct sigaction now;
        // one ignored from the start (nohup) stays ignored, one another part of the program
        // handles (a profiler's timer) stays its, and one this system reserves stays as it is
        if (sigaction(signal, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
        sigaction(signal, &hold, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

WriteWindow::WriteWindow()
{
    for (int open = windows.load();;) {
        // a signal waited for a window that closed: nothing more is written before it ends the run
        if (open == kDeferred && TakeEnd(kDeferred)) End(waiting.load());
        if (open == kEnding) {
            // a signal is ending the program on another thread
            for (;;) pause();
        }
        if (open >= 0 && windows.compare_exchange_weak(open, open + 1)) return;
        open = windows.load();
    }
}

WriteWindow::~WriteWindow()
{
    if (windows.fetch_sub(1) != 1 || waiting.load() == 0) return;
    int closed = 0;
    if (windows.compare_exchange_strong(closed, kDeferred)) return;
    // a handler on another thread is ending the program
    if (closed == kEnding)
        for (;;) pause();
    // else another window opened meanwhile: its close defers the end
}

int WaitingSignal() { return windows.load() == kDeferred ? waiting.load() : 0; }

void EndIfSignalled()
{
    if (windows.load() != kDeferred) return;
    if (TakeEnd(kDeferred)) End(waiting.load());
    for (;;) pause();  // another thread took the end over
}

}  // namespace ofxrender
