// RunProgram, which the command-line and install tests start programs with: the arguments reach
// the program as they are, with no shell between to expand, split or join them (a checkout whose
// path holds a space or a "$" depends on it), each stream is kept apart, and how the program
// ended is told.
#include "tests/support/runprogram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace runprogram_test
{

// A program that prints each of its arguments on a line of its own: printf, or on a machine
// without /usr/bin/printf, the shell's printf given them as its positional parameters.
std::vector<std::string> Printer()
{
    if (access("/usr/bin/printf", X_OK) == 0) return {"/usr/bin/printf", "%s\n"};
    return {"/bin/sh", "-c", "printf '%s\\n' \"$@\"", "sh"};
}

TEST(RunProgram, GivesEachArgumentAsItIs)
{
    // what a shell would expand, split, join, unquote or end a command at
    const std::vector<std::string> args = {"$HOME", "*", "'", "\"", "`echo x`", "$(echo x)", "a;b", "a|b", "a&b",
                                           "two words", " ", "line\nbreak", "", "back\\slash", "~", "#", "%s"};
    ProgramRun run;
    run.argv = Printer();
    std::string expected;
    for (const std::string& arg : args) {
        run.argv.push_back(arg);
        expected += arg + "\n";
    }
    const ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// Standard error on its own, whole, though the program fills that pipe many times over before
// it writes the rest of its output.
TEST(RunProgram, KeepsStandardErrorApart)
{
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", "echo out; echo err >&2; yes e | head -c 200000 >&2; echo end"};
    const ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "out\nend\n");
    std::string err = "err\n";
    for (int i = 0; i < 100000; ++i) err += "e\n";
    EXPECT_EQ(r.err.size(), err.size());
    EXPECT_TRUE(r.err == err);  // 200 KB: not printed
}

TEST(RunProgram, TellsTheExitCodeOrTheSignal)
{
    struct Ending {
        const char* script;
        int exitCode;
        int signal;
    };
    const Ending endings[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3, 0},
        {"exit 255", 255, 0},
        {"kill -TERM $$", -1, SIGTERM},
        {"kill -KILL $$", -1, SIGKILL},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.script);
        ProgramRun run;
        run.argv = {"/bin/sh", "-c", e.script};
        const ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, e.exitCode);
        EXPECT_EQ(r.signal, e.signal);
    }
}

// The environment a run sets: a setting takes the place of one of its name; a preload joins those
// already asked for, never in their place, and a sanitizer runtime is told to let it load first.
// The loader splits the list at spaces and colons and expands "$ORIGIN" and its kin in it: a path
// that holds one goes through a link that holds none.
TEST(RunProgram, SetsTheEnvironmentAndJoinsAPreloadToThoseAlreadySet)
{
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"LD_PRELOAD", "", false}, {"ASAN_OPTIONS", "", false}};
    for (Saved& s : saved)
        if (const char* v = getenv(s.name)) {
            s.value = v;
            s.set = true;
        }
    // libraries that are not there: the loader says so and goes on
    setenv("LD_PRELOAD", "/no/first.so", 1);
    std::vector<ProgramResult> results;
    const std::vector<std::string> libraries = {"/no/second folder/lib.so", "/no/a$ORIGIN/lib.so"};
    for (const std::string& library : libraries) {
        ProgramRun run;
        run.argv = {"/usr/bin/env"};
        run.env = {"HOME=/given/home", "VORLANE_RUN_SETTING=1"};
        run.preload = library;
        results.push_back(RunProgram(run));
    }
    for (const Saved& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
    for (size_t i = 0; i < libraries.size(); ++i) {
        SCOPED_TRACE(libraries[i]);
        const ProgramResult& r = results[i];
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string lines = "\n" + r.out;
        const std::string preload = "\nLD_PRELOAD=/no/first.so:";
        const std::size_t at = lines.find(preload);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string link = lines.substr(at + preload.size(), lines.find('\n', at + 1) - at - preload.size());
        EXPECT_EQ(link.find_first_of(" :$"), std::string::npos) << link;
        char to[256] = {};
        EXPECT_GT(readlink(link.c_str(), to, sizeof to - 1), 0) << link;
        EXPECT_EQ(to, libraries[i]);
        EXPECT_NE(lines.find("\nHOME=/given/home\n"), std::string::npos) << r.out;
        EXPECT_EQ(lines.find("\nHOME=", lines.find("\nHOME=") + 1), std::string::npos) << "HOME twice: " << r.out;
        EXPECT_NE(lines.find("\nVORLANE_RUN_SETTING=1\n"), std::string::npos) << r.out;
        const std::string asan =
            saved[1].set ? saved[1].value + ",verify_asan_link_order=0" : "verify_asan_link_order=0";
        EXPECT_NE(lines.find("\nASAN_OPTIONS=" + asan + "\n"), std::string::npos) << r.out;
    }
}

// The state /proc gives process `pid`: 'T' while it is stopped, or 't' where a tracer (strace -f
// running the tests) holds it at the stop.
char State(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(") ");
    return end == std::string::npos ? '?' : stat[end + 2];
}

// A program that stops is continued once whenStopped, run while it stays stopped, returns, as many
// times as it stops; a signal sent to it then is met when it goes on. One that runs past its hang
// limit is killed.
TEST(RunProgram, ContinuesAStoppedProgramAndKillsAHungOne)
{
    std::vector<char> states;
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", "echo before; kill -STOP $$; echo between; kill -STOP $$; echo after"};
    run.whenStopped = [&](pid_t pid) { states.push_back(State(pid)); };
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "before\nbetween\nafter\n");
    EXPECT_EQ(r.stops, 2);
    ASSERT_EQ(states.size(), 2u);
    for (char state : states) EXPECT_TRUE(state == 'T' || state == 't') << "state " << state;

    run.argv = {"/bin/sh", "-c", "kill -STOP $$; echo after"};
    run.whenStopped = [](pid_t pid) { kill(pid, SIGTERM); };
    r = RunProgram(run);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.stops, 1);
    EXPECT_FALSE(r.hung);

    ProgramRun hang;
    hang.argv = {"/bin/sh", "-c", "exec sleep 60"};
    hang.hangLimit = std::chrono::seconds(1);
    r = RunProgram(hang);
    EXPECT_TRUE(r.hung);
    EXPECT_EQ(r.signal, SIGKILL);
}

}  // namespace runprogram_test
