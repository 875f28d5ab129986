#pragma once
// The ways ofxrender's writer makes a frame beside the file it replaces, for tests to take each:
// unnamed until complete (O_TMPFILE, then named through /proc), as on local file systems; or under
// a hidden name from the start, where the file system has no O_TMPFILE (NFS, SMB, most FUSE
// mounts) or there is no /proc to name the unnamed file through. The last two are what the
// writeshim library, preloaded, makes of this machine.
#include <string>
#include <vector>

#include "tests/support/runprogram.h"

namespace branches
{

struct Branch {
    const char* name;
    std::vector<std::string> env;  // the writeshim settings; none: the machine as it is
};

inline const std::vector<Branch>& All()
{
    static const std::vector<Branch> all = {
        {"unnamed until complete", {}},
        {"named: no O_TMPFILE", {"WRITESHIM_NO_TMPFILE=1"}},
        {"named: no /proc", {"WRITESHIM_NO_PROC=1"}},
    };
    return all;
}

// The first two: where what a test checks does not depend on how the name is given.
inline std::vector<Branch> Both() { return {All()[0], All()[1]}; }

// `run` on `branch`, with `more` writeshim settings (failures it makes); `shim` is the library.
inline void Put(const Branch& branch, ProgramRun* run, const std::vector<std::string>& more = {},
                const std::string& shim = WRITESHIM)
{
    run->env.insert(run->env.end(), branch.env.begin(), branch.env.end());
    run->env.insert(run->env.end(), more.begin(), more.end());
    if (!run->env.empty()) run->preload = shim;
}

}  // namespace branches
