// Signals and ofxrender's writes: a signal that comes while a frame is written, on any of the
// process's threads, waits until the frame is whole in place (or its failure said), then ends the
// run with its usual status; between frames it ends the run at once; one ignored from the start
// stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/renders.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace signals_test
{

using namespace outputfiles;

namespace
{

// Frames `frames` of the built-in clip, large enough that the plug-in's worker threads run beside
// the one that writes, with `more` arguments.
renders::Frames Large(const char* frames, const std::vector<std::string>& more = {})
{
    return {frames, "256x192", more};
}

// Frame 1 as ofxrender writes it at valMBAmount=3.
std::string Reference()
{
    TempFolder folder;
    const ProgramResult r = renders::Into(folder.Path(), "r.%04d.png", Large("1", {"--param", "valMBAmount=3"}));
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
    const std::string frame = Reference();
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
                     const branches::Branch& branch) {
        TempFolder folder;
        const std::string dir = folder.Path();
        Prepare(dir, before);
        ProgramRun run;
        branches::Put(
            branch, &run,
            {"WRITESHIM_SIGNAL_ON_WRITE=" + std::to_string(signal), std::string("WRITESHIM_SIGNAL_TO=") + where.to});
        const ProgramResult r = renders::Into(dir, "o.%04d.png", Large("1", {"--param", "valMBAmount=3"}), run);
        EXPECT_EQ(r.signal, signal) << "exit " << r.exitCode << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ReadFile(dir + "o.0001.png") == frame)
            << "the frame is " << ReadFile(dir + "o.0001.png").size() << " bytes, not " << frame.size();
        EXPECT_EQ(FolderEntries(dir).size(), entries);
        if (before == Before::Linked) {
            EXPECT_TRUE(ReadFile(dir + "keep.png") == frame);
        }
    };
    // every signal that ends a program and can be caught, where a partial frame would show most:
    // a frame replaced under a hidden name, the signal on another thread
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF,
                       SIGXCPU, SIGRTMIN + 3}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")");
        check(signal, wheres[1], Before::Frame, 1, branches::All()[1]);
    }
    // Ctrl-C every way a frame is written, wherever it is delivered
    for (const branches::Branch& branch : branches::All())
        for (const Where& where : wheres)
            for (const auto& way : ways) {
                SCOPED_TRACE(std::string(branch.name) + ", " + way.what + ", Ctrl-C to " + where.what);
                check(SIGINT, where, way.before, way.entries, branch);
            }
}

// A write that fails while a signal waits says so first; the signal then ends the run.
TEST(Signals, AFailureWhileASignalWaitsIsSaidFirst)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    ProgramRun run;
    run.env = {"WRITESHIM_SIGNAL_ON_WRITE=15", "WRITESHIM_CLOSE_ERRNO=5"};
    run.preload = WRITESHIM;
    const ProgramResult r = renders::Into(dir, "o.%04d.png", Large("1"), run);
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
        const ProgramResult r = renders::Into(dir, "o.%04d.png", Large("1-300"), run);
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
    const ProgramResult r = renders::Into(dir, "o.%04d.png", Large("1-3"), run);
    EXPECT_EQ(r.exitCode, 0) << r.signal << ": " << r.err;
    EXPECT_EQ(FolderEntries(dir).size(), 3u);
}

}  // namespace signals_test
