#pragma once
// File systems a test mounts, as root, for what only another mount shows: a scratch ext4 file
// system mounted with options of the test's choosing, and a file bound over another. Each is
// unmounted when its object goes. They are mounted in a mount namespace of this process's own
// (entered by the thread that makes the first, and kept), which the programs it then starts share:
// a test that dies, even by a signal, leaves no mount behind on the machine. Where the machine does
// not allow them (not root, no loop devices, a container that refuses mounts) the object says why,
// for the test to skip with.
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"

// An ext4 file system of a few megabytes, made in an image file of a TempFolder of its own and
// mounted through a loop device with `options` ("grpid": a new file takes its folder's group).
class ScratchExt4
{
public:
    // Its image and mount folder in a TempFolder of `within` (the test temporary directory when
    // empty): one other users can reach, for a test that runs them.
    explicit ScratchExt4(const std::string& options, const std::string& within = "");
    ~ScratchExt4();
    ScratchExt4(const ScratchExt4&) = delete;
    ScratchExt4& operator=(const ScratchExt4&) = delete;

    // Empty where it is mounted; else why not.
    const std::string& Unavailable() const { return why; }
    // Its root folder, ending in '/'.
    const std::string& Path() const { return root; }
    std::string operator/(const std::string& name) const { return root + name; }

private:
    TempFolder folder;
    std::string root, why;
};

// The file `file` shown at `over` (an existing file): `mount --bind`.
class BindMount
{
public:
    BindMount(const std::string& file, const std::string& over);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    // Empty where it is mounted; else why not.
    const std::string& Unavailable() const { return why; }

private:
    std::string over, why;
    bool mounted = false;
};

// The mount points this thread sees (its namespace's, as /proc/thread-self/mountinfo lists them),
// each as its path: the list writes a space, a tab, a newline and a backslash of a path as \040,
// \011, \012 and \134, which are read back.
std::vector<std::string> MountPoints();
