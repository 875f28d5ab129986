#pragma once
// Runs a program the way a user's shell would, but with no shell between: the arguments go to it
// as they are, so that a path with a space, a quote or a "$" in it stays one argument.
#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
    std::vector<std::string> argv;  // the program (a path) and its arguments
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE for it in bytes; -1: none set
    bool ignoreFileSizeSignal = false;  // a write over the limit then fails (EFBIG) instead of ending it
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
};

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit (see signal) or could not be started; 127 when it
                        // started but its program could not be run (exec failed)
    int signal = 0;     // the signal that ended it, or 0
    std::string out, err;
};

// Starts the program, waits for it (killing it after a limit that only a hang reaches) and
// returns what it wrote on standard output and standard error.
ProgramResult RunProgram(const ProgramRun& run);
