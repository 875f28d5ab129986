#include "testhost/ofxrender/entryid.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ofxrender
{

namespace
{

// A handle that only tells files apart, never one to open a file by: given also where a file
// system cannot hand files out by handle (an overlay without nfs_export), and then the same
// before and after a copy-up. Kernels before 6.5 refuse the flag.
#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200
#endif

// Set once the kernel has refused AT_HANDLE_FID and given a handle without it: every later look
// asks without it, so that the looks of one run are alike and each takes one call.
std::atomic<bool> handleFidRefused{false};

// The handle of the entry in `id`, where the system gives one. False with errno set only where the
// entry is gone (looked at by statx just before); any other refusal leaves it without one.
bool LookUpHandle(int folder, const char* name, int flags, EntryId* id)
{
    alignas(struct file_handle) unsigned char space[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    struct file_handle* h = reinterpret_cast<struct file_handle*>(space);
    int mount = 0;
    const auto ask = [&](int more) {
        h->handle_bytes = MAX_HANDLE_SZ;
        return name_to_handle_at(folder, name, h, &mount, flags | more) == 0;
    };
    bool given;
    if (handleFidRefused.load(std::memory_order_relaxed)) {
        given = ask(0);
    } else {
        given = ask(AT_HANDLE_FID);
        if (!given && errno == EINVAL) {
            given = ask(0);
            if (given) handleFidRefused.store(true, std::memory_order_relaxed);
        }
    }
    if (!given) return errno != ENOENT && errno != ENOTDIR;
    id->handleKnown = true;
    id->handleType = h->handle_type;
    id->handle.assign(reinterpret_cast<const char*>(h->f_handle), h->handle_bytes);
    return true;
}

bool Look(int folder, const char* name, int statxFlags, int handleFlags, EntryId* id)
{
    struct statx sx;
    if (statx(folder, name, statxFlags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
    *id = EntryId();
    id->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id->inode = sx.stx_ino;
    id->bornKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (id->bornKnown) {
        id->bornSeconds = sx.stx_btime.tv_sec;
        id->bornNanoseconds = sx.stx_btime.tv_nsec;
    }
    if (!LookUpHandle(folder, name, handleFlags, id)) return false;
    id->link = S_ISLNK(sx.stx_mode);
    if (!id->link) return true;
    char to[PATH_MAX + 1];
    const ssize_t n = readlinkat(folder, name, to, sizeof to);
    if (n < 0) return false;
    id->linkTarget.assign(to, (std::size_t)n);
    return true;
}

}  // namespace

bool EntryIdAt(int folder, const std::string& name, EntryId* id, bool followLinks)
{
    return Look(folder, name.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, followLinks ? AT_SYMLINK_FOLLOW : 0, id);
}

bool EntryIdOf(int fd, EntryId* id) { return Look(fd, "", AT_EMPTY_PATH, AT_EMPTY_PATH, id); }

bool SameEntry(const EntryId& a, const EntryId& b)
{
    if (a.device != b.device || a.inode != b.inode || a.link != b.link || a.linkTarget != b.linkTarget) return false;
    // A handle holds the inode's generation, which tells a file made at a freed inode number from
    // the one that had it; a birth time may change where the entry does not (an overlay's copy-up).
    if (a.handleKnown && b.handleKnown) return a.handleType == b.handleType && a.handle == b.handle;
    // Where neither is known, a file made at a freed inode number passes for the one that had it.
    return !a.bornKnown || !b.bornKnown || (a.bornSeconds == b.bornSeconds && a.bornNanoseconds == b.bornNanoseconds);
}

}  // namespace ofxrender
