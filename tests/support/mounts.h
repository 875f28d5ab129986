#pragma once
// File systems a test mounts, as root, for what only another mount shows: a scratch ext4 file
// system mounted with options of the test's choosing, and a file bound over another. Each is
// unmounted when its object goes. They are mounted in a mount namespace of this process's own
// (entered by the thread that makes the first, and kept), which the programs it then starts share:
// a test that dies, even by a signal, leaves no mount behind on the machine. Where the machine does
// not allow them (not root, no loop devices, a container that refuses mounts) the object says why,
// for the test to skip with.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tempfolder.h"

// An ext4 file system of a few megabytes, made in an image file of a TempFolder of its own and
// mounted through a loop device with `options` ("grpid": a new file takes its folder's group).
// `mkfsOptions` make another: {"-I", "128"} one with inodes too small for birth times, {"-t",
// "ext2", "-I", "128"} an ext2 file system (no journal, and no birth times).
class ScratchExt4
{
public:
    // Its image and mount folder in a TempFolder of `within` (the test temporary directory when
    // empty): one other users can reach, for a test that runs them.
    explicit ScratchExt4(const std::string& options, const std::string& within = "",
                         const std::vector<std::string>& mkfsOptions = {});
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

// An exFAT drive mounted through FUSE (mount.exfat-fuse), as USB drives often are: names that
// ignore case, no O_TMPFILE, no hard links, a rename that only replaces, and inode numbers of
// FUSE's own. An image of a few megabytes in a TempFolder, made with mkfs.exfat. Where the machine
// lacks the programs (Debian packages exfat-fuse and exfatprogs), loop devices or FUSE, it says why.
class ScratchExFat
{
public:
    ScratchExFat();
    ~ScratchExFat();
    ScratchExFat(const ScratchExFat&) = delete;
    ScratchExFat& operator=(const ScratchExFat&) = delete;

    // Empty where it is mounted; else why not.
    const std::string& Unavailable() const { return why; }
    // Its root folder, ending in '/'.
    const std::string& Path() const { return root; }

private:
    TempFolder folder;
    std::string root, why;
};

// The file `file` shown at `over` (an existing file), or the folder `file` at the folder `over`:
// `mount --bind`.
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

// An overlay, as a container's folders are: a lower layer of files that the overlay shows and
// never changes, and an upper layer that takes what is written, with each file or folder of the
// lower layer copied up the first time it is written. The lower layer is filled through Lower()
// before Mount(). Its folders are open to every user to reach.
class OverlayMount
{
public:
    // In a TempFolder of `within` (the test temporary directory when empty); the upper layer in a
    // TempFolder of `upperWithin` where given (on another file system, say), else beside the lower.
    explicit OverlayMount(const std::string& within = "", const std::string& upperWithin = "");
    ~OverlayMount();
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;

    // The lower layer's folder, ending in '/'.
    const std::string& Lower() const { return lower; }
    // Mounts it: false with the reason in Unavailable() where it cannot be mounted here.
    bool Mount();
    // Empty where it can be tried (before Mount()) or is mounted; else why not: a test that must
    // skip then does so before it fills the lower layer.
    const std::string& Unavailable() const { return why; }
    // The overlay's root folder once mounted, ending in '/'.
    const std::string& Path() const { return root; }
    std::string operator/(const std::string& name) const { return root + name; }

private:
    TempFolder folder;
    std::unique_ptr<TempFolder> upperFolder;
    std::string lower, upper, work, merged, root, why;
};

// The mount points this thread sees (its namespace's, as /proc/thread-self/mountinfo lists them),
// each as its path: the list writes a space, a tab, a newline and a backslash of a path as \040,
// \011, \012 and \134, which are read back.
std::vector<std::string> MountPoints();
