/*
 * Asks the system what a folder and an entry in it allow, before a frame is written there.
 * LookAtFolder fills a FolderState, which MayReplaceName and Replaceable then judge together with
 * the entry's own stat; WhyNotWritable looks at the entry by itself. OpenUnnamed makes a nameless
 * file, and MakesUnnamedFiles tries that out.
 */
#include "testhost/ofxrender/writable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ofxrender
{

namespace
{

#ifndef STATX_ATTR_MOUNT_ROOT
// Lets the code build with system headers that lack this attribute; where the running system does
// not report it, the mask in Attributes clears the bit.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

// The statx attributes (chattr +i, +a, a mount root) of `name` of `at` that the file system tells:
// false where it cannot be looked at.
bool Attributes(int at, const std::string& name, unsigned long long* set)
{
    struct statx sx;
    if (statx(at, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
    *set = sx.stx_attributes & sx.stx_attributes_mask;
    return true;
}

}  // namespace

// Failing to read the attributes is no failure here: they stay 0 and the access check alone
// decides.
bool LookAtFolder(int at, const std::string& folder, FolderState* state)
{
    if (fstatat(at, folder.c_str(), &state->st, 0) != 0) return false;
    unsigned long long attributes = 0;
    Attributes(at, folder, &attributes);
    state->appendOnly = (attributes & STATX_ATTR_APPEND) != 0;
    state->noNewFiles.clear();
    if (attributes & STATX_ATTR_IMMUTABLE)
        state->noNewFiles = "it is immutable (chattr +i)";
    else if (faccessat(at, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        state->noNewFiles = std::strerror(errno);
    return true;
}

// The effective user counts: in a root-owned 1777 folder, user 1001 may not replace a file of user
// 1000.
bool MayReplaceName(const FolderState& folder, const struct stat& entry)
{
    if (!(folder.st.st_mode & S_ISVTX)) return true;
    const uid_t me = geteuid();
    return me == 0 || me == entry.st_uid || me == folder.st.st_uid;
}

// `folder` must come from a LookAtFolder that succeeded.
bool Replaceable(const FolderState& folder, const struct stat& entry)
{
    return S_ISREG(entry.st_mode) && folder.noNewFiles.empty() && !folder.appendOnly && MayReplaceName(folder, entry) &&
           entry.st_nlink == 1;
}

std::string WhyNotWritable(int at, const std::string& name, bool renamedOnto)
{
    // (before the access check, which says no more than "Operation not permitted" of these)
    unsigned long long attributes = 0;
    if (Attributes(at, name, &attributes)) {
        if (attributes & STATX_ATTR_IMMUTABLE) return "it is immutable (chattr +i)";
        if (attributes & STATX_ATTR_APPEND) return "it is append-only (chattr +a)";
        if (renamedOnto && (attributes & STATX_ATTR_MOUNT_ROOT))
            return "another file is mounted on its name, and a frame renamed onto it cannot replace that";
    }
    if (faccessat(at, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return std::strerror(errno);
    return "";
}

std::string ProcName(int fd)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return self;
}

int OpenUnnamed(int at, const std::string& folder, mode_t mode)
{
    const int fd = openat(at, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    char to[16];
    // Only whether the link can be read matters, so a target cut to 16 bytes does no harm.
    if (readlink(ProcName(fd).c_str(), to, sizeof to) >= 0) return fd;
    close(fd);  // no /proc to name it through once complete
    return -1;
}

bool MakesUnnamedFiles(int at, const std::string& folder)
{
    // Closing the descriptor is all the tidying needed, as the trial file has no name to remove.
    const int fd = OpenUnnamed(at, folder, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

}  // namespace ofxrender
