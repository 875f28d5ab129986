#include "testhost/ofxrender/entryid.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ofxrender
{

namespace
{

bool Look(int folder, const char* name, int flags, EntryId* id)
{
    struct statx sx;
    if (statx(folder, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
    *id = EntryId();
    id->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id->inode = sx.stx_ino;
    id->bornKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (id->bornKnown) {
        id->bornSeconds = sx.stx_btime.tv_sec;
        id->bornNanoseconds = sx.stx_btime.tv_nsec;
    }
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
    return Look(folder, name.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, id);
}

bool EntryIdOf(int fd, EntryId* id) { return Look(fd, "", AT_EMPTY_PATH, id); }

bool SameEntry(const EntryId& a, const EntryId& b)
{
    if (a.device != b.device || a.inode != b.inode || a.link != b.link || a.linkTarget != b.linkTarget) return false;
    return !a.bornKnown || !b.bornKnown || (a.bornSeconds == b.bornSeconds && a.bornNanoseconds == b.bornNanoseconds);
}

}  // namespace ofxrender
