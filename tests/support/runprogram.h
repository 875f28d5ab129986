#pragma once
// Runs a program the way a user's shell would, but with no shell between: the arguments go to it
// as they are, so that a path with a space, a quote or a "$" in it stays one argument.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    std::vector<std::string> argv;  // the program (a path) and its arguments
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE for it in bytes; -1: none set
    bool ignoreFileSizeSignal = false;  // a write over the limit then fails (EFBIG) instead of ending it
    // Signals it starts ignoring, as nohup starts a program; it starts with every other signal at
    // its default and none blocked, whatever this program does with them.
    std::vector<int> ignoredSignals;
    int umask = -1;                 // the file mode creation mask it starts with; -1: this program's
    // NAME=VALUE settings put into its environment (this program's, otherwise).
    std::vector<std::string> env;
    // A library it preloads: added to any LD_PRELOAD already set, never in its place.
    std::string preload;
    // The user and group it runs as (which takes root), with `groups` as its only others; -1:
    // this program's. Where the switch is refused it does not start: exit code 126, the reason on
    // its standard error.
    long long uid = -1, gid = -1;
    std::vector<gid_t> groups;
    // Run each time the program stops (SIGSTOP, as writeshim's WRITESHIM_STOP_AFTER_FRAME makes
    // it), with its process id, while it stays stopped: a test looks at or changes its files, or
    // sends it a signal, which it meets once it is continued (SIGCONT) after this returns. A
    // program that stops is continued whether this is set or not.
    std::function<void(pid_t)> whenStopped;
    // Run once the program has started, with its process id, while it runs: a test watches it
    // (through /proc) and sends it a signal. Its standard output and error are not read meanwhile.
    std::function<void(pid_t)> whenStarted;
    // How long it may run before it is taken to hang and is killed (SIGKILL); the time spent in
    // whenStopped is not counted.
    std::chrono::seconds hangLimit = std::chrono::minutes(5);
};

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit (see signal) or could not be started; 127 when it
                        // started but its program could not be run (exec failed)
    int signal = 0;     // the signal that ended it, or 0
    int stops = 0;      // how many times it stopped
    bool hung = false;  // it was killed for running past the hang limit
    long peakKilobytes = 0;  // the most memory it held at once (its peak resident set), once it has ended
    std::string out, err;
};

// Starts the program, waits for it (killing it after the run's hang limit) and returns what it
// wrote on standard output and standard error.
ProgramResult RunProgram(const ProgramRun& run);
