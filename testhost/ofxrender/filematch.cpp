#include "testhost/ofxrender/filematch.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ofxrender
{

namespace
{

using Attributes = std::map<std::string, std::string>;  // name -> value

// Asks `get` for what fits in `size` bytes (size 0: how many there are) until it fits: a list or
// a value may grow between the question and the answer. False with errno set on a failure.
template <typename Get>
bool ReadGrowing(Get get, std::string* out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0) return false;
        std::vector<char> buffer((std::size_t)needed + 1);
        const ssize_t n = get(buffer.data(), buffer.size());
        if (n >= 0) {
            out->assign(buffer.data(), (std::size_t)n);
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

// Every extended attribute of the open file `fd`: false where they cannot all be read. A file
// system that keeps none has none.
bool ReadAttributes(int fd, Attributes* all)
{
    all->clear();
    std::string names;
    if (!ReadGrowing([fd](char* b, std::size_t n) { return flistxattr(fd, b, n); }, &names)) return errno == ENOTSUP;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::string value;
        if (ReadGrowing([&](char* b, std::size_t n) { return fgetxattr(fd, name.c_str(), b, n); }, &value))
            (*all)[name] = value;
        else if (errno != ENODATA)  // removed since the list was read: not there
            return false;
    }
    return true;
}

bool SameOwnerAndMode(const struct stat& a, const struct stat& b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

// The file flags a file keeps that chattr sets and no rename should lose: how it is backed up
// (nodump), its access times kept (noatime), written (sync, data journalled, no copy on write),
// compressed, deleted. Append-only and immutable refuse a frame before it is written; the rest
// (extents, inline data, encryption, casefold) the file system sets itself.
const int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                       FS_NOCOMP_FL | FS_NOTAIL_FL | FS_JOURNAL_DATA_FL | FS_NOCOW_FL;

// A file system that keeps no file flags answers so (FUSE, NFS, SMB, FAT).
bool KeepsNoFlags(int why) { return why == ENOTTY || why == ENOTSUP || why == EINVAL || why == ENOSYS; }

// Gives `fresh` the kept flags of `old`, and none of those that it took from its folder and `old`
// lacks (a folder's nodump or noatime goes to every file made in it).
Match GiveFlags(int fresh, int old, int* failure)
{
    // the system reads and writes an int, whatever the request's name says
    int had = 0, flags = 0;
    if (ioctl(old, FS_IOC_GETFLAGS, &had) != 0) return KeepsNoFlags(errno) ? Match::Matches : Match::Refused;
    if (ioctl(fresh, FS_IOC_GETFLAGS, &flags) != 0) return Match::Refused;
    int wanted = (flags & ~kKeptFlags) | (had & kKeptFlags);
    if (wanted != flags && ioctl(fresh, FS_IOC_SETFLAGS, &wanted) != 0) {
        *failure = errno;
        return IsRefusal(*failure) ? Match::Refused : Match::Failed;
    }
    return ioctl(fresh, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kKeptFlags) == (had & kKeptFlags) ? Match::Matches
                                                                                                    : Match::Refused;
}

}  // namespace

bool IsRefusal(int why)
{
    switch (why) {
    case EPERM:
    case EACCES:
    case ENOTSUP:
    case ENOTTY:
    case ENOSYS:
    case EINVAL:
    case E2BIG:
    case ERANGE:
        return true;
    default:
        return false;
    }
}

Match MadeToMatch(int fresh, int old, const struct stat& was, int* failure)
{
    const auto failed = [failure](int why) {
        *failure = why;
        return IsRefusal(why) ? Match::Refused : Match::Failed;
    };
    struct stat now;
    if (fstat(fresh, &now) != 0) return failed(errno);
    // The owner first: a change of owner clears the set-ID bits and file capabilities, which the
    // mode and the attributes then put back.
    if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) && fchown(fresh, was.st_uid, was.st_gid) != 0)
        return failed(errno);
    if (fchmod(fresh, was.st_mode & 07777) != 0) return failed(errno);
    const Match flags = GiveFlags(fresh, old, failure);
    if (flags != Match::Matches) return flags;
    Attributes wanted, had;
    if (!ReadAttributes(old, &wanted) || !ReadAttributes(fresh, &had)) return Match::Refused;
    // Set after the mode: an ACL sets the group bits of the mode to its mask, as it does on the
    // old file. What the system refuses shows in the comparison; what fails for want of room ends
    // here, before a write in place would meet the same full disk part-way.
    for (const auto& a : wanted) {
        const auto there = had.find(a.first);
        if ((there == had.end() || there->second != a.second) &&
            fsetxattr(fresh, a.first.c_str(), a.second.data(), a.second.size(), 0) != 0 && !IsRefusal(errno))
            return failed(errno);
    }
    for (const auto& a : had)
        if (!wanted.count(a.first) && fremovexattr(fresh, a.first.c_str()) != 0 && errno != ENODATA &&
            !IsRefusal(errno))
            return failed(errno);
    Attributes got;
    return fstat(fresh, &now) == 0 && SameOwnerAndMode(now, was) && ReadAttributes(fresh, &got) && got == wanted
               ? Match::Matches
               : Match::Refused;
}

}  // namespace ofxrender
