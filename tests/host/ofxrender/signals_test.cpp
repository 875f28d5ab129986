// Signals and ofxrender's writes: a signal that comes while a frame is written, on any of the
// process's threads, waits until the frame is whole in place (or its failure said), then ends the
// run with its usual status; between frames it ends the run at once; one ignored from the start
// stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/host/ofxrender/renders.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace signals_test
{

using namespace outputfiles;

namespace
{

// Large enough that the plug-in's worker threads run beside the one that writes; and a small
// frame, for a signal the writing thread takes.
const char kSize[] = "256x192";
const char kSmall[] = "16x12";

// Frames `frames` of the built-in clip at `size`, with `more` arguments.
renders::Frames Sized(const char* frames, const char* size = kSize, const std::vector<std::string>& more = {})
{
    return {frames, size, more};
}

// Frame 1 as ofxrender writes it at valMBAmount=3.
std::string Reference(const char* size = kSize)
{
    TempFolder folder;
    const ProgramResult r = renders::Into(folder.Path(), "r.%04d.png", Sized("1", size, {"--param", "valMBAmount=3"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(folder / "r.0001.png");
}

// How the frame's file stands before the render: none, a frame of the user's, or one with a second
// link (written in place).
enum class Before { None, Frame, Linked };

// A folder with o.0001.png as `before` says.
void Prepare(const std::string& dir, Before before)
{
    if (before == Before::None) return;
    PlantFrame(dir + "o.0001.png");
    if (before == Before::Linked) {
        ASSERT_EQ(link((dir + "o.0001.png").c_str(), (dir + "keep.png").c_str()), 0);
    }
}

}  // namespace

// Part-way through the write of frame 1, a signal: the frame is written whole all the same, and
// the run then ends with that signal, having said nothing and left nothing else behind.
TEST(Signals, ASignalWhileAFrameIsWrittenWaitsForTheFrame)
{
    const std::string frame = Reference(), small = Reference(kSmall);
    struct Where {
        const char* what;
        const char* to;
    } const wheres[] = {{"the writing thread", "thread"}, {"another thread", "other"}, {"the process", "process"}};
    const struct {
        const char* what;
        Before before;
        std::size_t entries;  // in the folder after it
    } ways[] = {{"a new frame", Before::None, 1},
                {"a frame replaced", Before::Frame, 1},
                {"a frame written in place", Before::Linked, 2}};
    auto check = [&](int signal, const Where& where, Before before, std::size_t entries,
                     const branches::Branch& branch, const char* size = kSize) {
        const std::string& whole = size == kSize ? frame : small;
        TempFolder folder;
        const std::string dir = folder.Path();
        Prepare(dir, before);
        ProgramRun run;
        branches::Put(
            branch, &run,
            {"WRITESHIM_SIGNAL_ON_WRITE=" + std::to_string(signal), std::string("WRITESHIM_SIGNAL_TO=") + where.to});
        const ProgramResult r = renders::Into(dir, "o.%04d.png", Sized("1", size, {"--param", "valMBAmount=3"}), run);
        EXPECT_EQ(r.signal, signal) << "exit " << r.exitCode << ": " << r.err;
        EXPECT_EQ(r.err, "");
        // the frame is said to be written, as it is, before the signal ends the run (where the
        // signal met the writing thread, and so came before the frame was in place: one sent to
        // another thread may be taken once it is, and then ends the run before the line)
        if (std::string(where.to) == "thread") {
            EXPECT_NE(r.out.find("frame 1: written to " + dir + "o.0001.png\n"), std::string::npos) << r.out;
        }
        EXPECT_TRUE(ReadFile(dir + "o.0001.png") == whole)
            << "the frame is " << ReadFile(dir + "o.0001.png").size() << " bytes, not " << whole.size();
        EXPECT_EQ(FolderEntries(dir).size(), entries);
        if (before == Before::Linked) {
            EXPECT_TRUE(ReadFile(dir + "keep.png") == whole);
        }
    };
    // every signal that ends a program and can be caught but for those of its own faults, real-time
    // ones to the last, where a partial frame would show most: a frame replaced under a hidden name.
    // The writing thread takes it, at once (one that dumps core, sent to another thread, ends the
    // program only once that thread wakes, which may be after the frame is in place).
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                               SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ending.push_back(s);
    for (int signal : ending) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")");
        check(signal, wheres[0], Before::Frame, 1, branches::All()[1], kSmall);
    }
    // Ctrl-C every way a frame is written, wherever it is delivered
    for (const branches::Branch& branch : branches::All())
        for (const Where& where : wheres)
            for (const auto& way : ways) {
                SCOPED_TRACE(std::string(branch.name) + ", " + way.what + ", Ctrl-C to " + where.what);
                check(SIGINT, where, way.before, way.entries, branch);
            }
}

// With a signal waiting, what the run says of the frame never waits on a reader that has stopped
// reading: a line its full pipe will not take is left out, and the signal ends the run.
TEST(Signals, ASignalThatWaitedIsNotHeldByAReaderThatStopped)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    int out[2];
    ASSERT_EQ(pipe(out), 0);  // the run's standard output, which the test never reads
    ProgramRun run;
    // (the write end given to the shell as standard output, and the read end closed there)
    run.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&" + std::to_string(out[1]) + " " +
                                     std::to_string(out[0]) + "<&-",
                OFXRENDER, VECTORS_BUNDLE, "--size", kSmall, "--frames", "1", "--output",
                patterns::PatternOf(dir) + "o.%04d.png"};
    run.hangLimit = std::chrono::seconds(60);
    run.env = {"WRITESHIM_SIGNAL_ON_WRITE=19"};  // stopped part-way through the frame's bytes
    run.preload = WRITESHIM;
    run.whenStopped = [&](pid_t pid) {
        // the pipe filled while the run is stopped, then a signal that waits for the frame
        const int flags = fcntl(out[1], F_GETFL);
        ASSERT_EQ(fcntl(out[1], F_SETFL, flags | O_NONBLOCK), 0);
        const std::string block(4096, 'x');
        while (write(out[1], block.data(), block.size()) > 0) continue;
        while (write(out[1], block.data(), 1) > 0) continue;
        ASSERT_EQ(fcntl(out[1], F_SETFL, flags), 0);
        kill(pid, SIGTERM);
    };
    const ProgramResult r = RunProgram(run);
    close(out[0]);
    close(out[1]);
    EXPECT_FALSE(r.hung) << "the run waited on its reader";
    EXPECT_EQ(r.signal, SIGTERM) << "exit " << r.exitCode << ": " << r.err;
    EXPECT_TRUE(IsRendered(dir + "o.0001.png"));
}

// A write that fails while a signal waits says so first; the signal then ends the run.
TEST(Signals, AFailureWhileASignalWaitsIsSaidFirst)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    ProgramRun run;
    run.env = {"WRITESHIM_SIGNAL_ON_WRITE=15", "WRITESHIM_CLOSE_ERRNO=5"};
    run.preload = WRITESHIM;
    const ProgramResult r = renders::Into(dir, "o.%04d.png", Sized("1"), run);
    EXPECT_EQ(r.signal, SIGTERM) << r.exitCode;
    EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + "o.0001.png: Input/output error\n");
    EXPECT_TRUE(FolderEntries(dir).empty());
}

// Between frames a signal ends the run at once: no frame after it is rendered or written. One the
// run was started to ignore (nohup's SIGHUP) stays ignored, while a frame is written too.
TEST(Signals, BetweenFramesASignalEndsTheRunAtOnceUnlessIgnored)
{
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        const std::string dir = folder.Path();
        ProgramRun run;
        run.env = {"WRITESHIM_STOP_AFTER_FRAME=1"};
        run.preload = WRITESHIM;
        run.whenStopped = [&](pid_t pid) { kill(pid, signal); };
        const ProgramResult r =
            renders::Into(dir, "o.%04d.png", Sized("1-300"), run);
        EXPECT_EQ(r.stops, 1);
        EXPECT_EQ(r.signal, signal) << "exit " << r.exitCode << ": " << r.err;
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"o.0001.png"});
    }

    TempFolder folder;
    const std::string dir = folder.Path();
    ProgramRun run;
    run.ignoredSignals = {SIGHUP};
    run.env = {"WRITESHIM_STOP_AFTER_FRAME=1", "WRITESHIM_SIGNAL_ON_WRITE=1"};
    run.preload = WRITESHIM;
    run.whenStopped = [&](pid_t pid) { kill(pid, SIGHUP); };
    const ProgramResult r =
        renders::Into(dir, "o.%04d.png", Sized("1-3"), run);
    EXPECT_EQ(r.exitCode, 0) << r.signal << ": " << r.err;
    EXPECT_EQ(FolderEntries(dir).size(), 3u);
}

// Of two signals that come while a frame is written, the first is the one the run ends with.
TEST(Signals, TheFirstOfTwoSignalsEndsTheRun)
{
    for (const auto& pair : {std::make_pair(SIGTERM, SIGINT), std::make_pair(SIGINT, SIGTERM)}) {
        SCOPED_TRACE(std::string(strsignal(pair.first)) + ", then " + strsignal(pair.second));
        TempFolder folder;
        const std::string dir = folder.Path();
        ProgramRun run;
        run.env = {"WRITESHIM_SIGNAL_ON_WRITE=" + std::to_string(pair.first),
                   "WRITESHIM_SECOND_SIGNAL=" + std::to_string(pair.second)};
        run.preload = WRITESHIM;
        const ProgramResult r =
            renders::Into(dir, "o.%04d.png", Sized("1"), run);
        EXPECT_EQ(r.signal, pair.first) << "exit " << r.exitCode << ": " << r.err;
        EXPECT_TRUE(IsRendered(dir + "o.0001.png", 256, 192));
    }
}

namespace
{

// Whether the main thread of `pid` is asleep in the system call `number` (x86-64 numbers), as
// /proc shows it; waits until it is, or until the process has ended (false).
bool AsleepIn(pid_t pid, long number)
{
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    for (;;) {
        std::ifstream stat(proc + "stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const std::size_t close = line.rfind(") ");
        const char state = close == std::string::npos ? 'Z' : line[close + 2];
        if (state == 'Z' || state == 'X') return false;
        std::ifstream call(proc + "syscall");
        long now = -1;
        if (state == 'S' && (call >> now) && now == number) return true;
        usleep(1000);
    }
}

const long kOpenAt = 257, kWrite = 1;

}  // namespace

// A pipe or a device has nothing whole to keep, and is opened and written outside any wait for
// signals: a run blocked opening a pipe that no one reads, or writing into one whose reader has
// stopped reading, ends at Ctrl-C or a kill as any program does.
TEST(Signals, ARunBlockedOnAPipeEndsAtASignal)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the test reads system call numbers of x86-64";
#endif
    if (access("/proc/self/syscall", R_OK) != 0) GTEST_SKIP() << "no /proc/PID/syscall to see a blocked call in";
    for (const bool reader : {false, true})
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(reader ? "a reader that never reads" : "no reader") + ", " + strsignal(signal));
            TempFolder folder;
            const std::string pipe = folder / "pipe.png";
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
            // (open before the run, so that the run's open finds a reader)
            const int held = reader ? open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            ASSERT_TRUE(!reader || held >= 0);
            std::thread sender;
            bool blocked = false;
            ProgramRun run;
            run.whenStarted = [&](pid_t pid) {
                sender = std::thread([&, pid] {
                    blocked = AsleepIn(pid, reader ? kWrite : kOpenAt);
                    if (blocked) kill(pid, signal);
                });
            };
            // uncompressed, the frame is more than a pipe holds
            const ProgramResult r =
                renders::Into(folder.Path(), "pipe.png", Sized("1", kSize, {"--png-level", "0"}), run);
            sender.join();
            if (held >= 0) close(held);
            EXPECT_TRUE(blocked) << "exit " << r.exitCode << ": " << r.err;
            EXPECT_EQ(r.signal, signal) << "exit " << r.exitCode << ": " << r.err;
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.out.find("written to"), std::string::npos) << r.out;
        }
}

}  // namespace signals_test
