/* WRITESHIM_FUSE_EXFAT: an exFAT or FAT drive mounted through FUSE, as USB drives often are. It
 * makes no unnamed file (O_TMPFILE fails with EOPNOTSUPP, writeshim.c), renames only one way
 * (renameat2 with any flag fails with EINVAL), makes no hard link (link and linkat fail with
 * EPERM), keeps names as letters (a name made, linked or renamed to that is not UTF-8 fails with
 * EILSEQ), and statfs says FUSE, whose drives may or may not tell case apart.
 *
 * WRITESHIM_NO_RENAME_FLAGS: renameat2 with any flag fails with EINVAL, as on file systems that
 * rename only one way but do make hard links.
 *
 * What this machine's file system does beyond that is its own: the names keep their case here. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "shim.h"

static const long kFuseMagic = 0x65735546;

/* The last part of `path` is UTF-8. */
static int IsUtf8Name(const char* path)
{
    const char* slash = strrchr(path, '/');
    const unsigned char* p = (const unsigned char*)(slash ? slash + 1 : path);
    while (*p) {
        int more = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
        if (more < 0) return 0;
        ++p;
        for (; more > 0; --more, ++p)
            if ((*p & 0xC0) != 0x80) return 0;
    }
    return 1;
}

int NameRefusal(const char* path) { return Setting("WRITESHIM_FUSE_EXFAT") && path && !IsUtf8Name(path) ? EILSEQ : 0; }

int LinkRefusal(const char* to)
{
    if (Setting("WRITESHIM_FUSE_EXFAT")) return EPERM;
    return NameRefusal(to);
}

/* False, with errno set, where the call is refused with `refusal`. */
static int Go(int refusal)
{
    if (refusal) errno = refusal;
    return !refusal;
}

int link(const char* from, const char* to)
{
    BeforeRename(AT_FDCWD, to);
    return Go(LinkRefusal(to)) ? ((int (*)(const char*, const char*))Next("link"))(from, to) : -1;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    BeforeRename(toDir, to);
    const int oneWay = flags && (Setting("WRITESHIM_FUSE_EXFAT") || Setting("WRITESHIM_NO_RENAME_FLAGS"));
    if (!Go(oneWay ? EINVAL : RenameFailure() ? RenameFailure() : NameRefusal(to))) return -1;
    return ((int (*)(int, const char*, int, const char*, unsigned))Next("renameat2"))(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    BeforeRename(toDir, to);
    if (!Go(RenameFailure() ? RenameFailure() : NameRefusal(to))) return -1;
    return ((int (*)(int, const char*, int, const char*))Next("renameat"))(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to)
{
    BeforeRename(AT_FDCWD, to);
    return Go(RenameFailure() ? RenameFailure() : NameRefusal(to)) ? ((int (*)(const char*, const char*))Next("rename"))(from, to) : -1;
}

/* The answer of a statfs call, of the drive's type where the setting is on. */
#define AS_FUSE(result, st)                                                              \
    do {                                                                                 \
        if ((result) == 0 && Setting("WRITESHIM_FUSE_EXFAT")) (st)->f_type = kFuseMagic; \
        return (result);                                                                 \
    } while (0)

int statfs(const char* path, struct statfs* st)
{
    const int r = ((int (*)(const char*, struct statfs*))Next("statfs"))(path, st);
    AS_FUSE(r, st);
}

int fstatfs(int fd, struct statfs* st)
{
    const int r = ((int (*)(int, struct statfs*))Next("fstatfs"))(fd, st);
    AS_FUSE(r, st);
}

int statfs64(const char* path, struct statfs64* st)
{
    const int r = ((int (*)(const char*, struct statfs64*))Next("statfs64"))(path, st);
    AS_FUSE(r, st);
}

int fstatfs64(int fd, struct statfs64* st)
{
    const int r = ((int (*)(int, struct statfs64*))Next("fstatfs64"))(fd, st);
    AS_FUSE(r, st);
}
