/* writeshim: a library preloaded (LD_PRELOAD) into a program under test to make the system it
 * writes files on behave as another would, or fail where a test needs it to. Each variable set
 * turns one thing on:
 *   WRITESHIM_NO_TMPFILE=1        open(..., O_TMPFILE) fails with EOPNOTSUPP, as on NFS, SMB and
 *                                 most FUSE file systems
 *   WRITESHIM_NO_PROC=1           /proc/self/fd is missing (readlink and linkat through it fail
 *                                 with ENOENT), as in a chroot or a container without /proc
 *   WRITESHIM_NFS4=1              a Linux NFSv4 client of a server with ACLs: no O_TMPFILE (as
 *                                 above), and every file has the attribute system.nfs4_acl, which
 *                                 follows its permission bits and sets them (nfs4acl.c)
 *   WRITESHIM_CREATE_ERRNO=N      an open that would make a file (O_CREAT where the name is free,
 *                                 or O_TMPFILE) fails with errno N, as on a full disk (28, ENOSPC)
 *                                 that still writes the files it has
 *   WRITESHIM_CHOWN_ERRNO=N       chown, lchown, fchown and fchownat fail with errno N, as root
 *                                 mapped to nobody on NFS gets EPERM (1)
 *   WRITESHIM_WRITE_ERRNO=N       a write into a regular file open for writing fails with errno N
 *   WRITESHIM_WRITE_ZERO=1        such a write writes nothing and answers 0 (a writer that tries
 *                                 again for ever hangs)
 *   WRITESHIM_CLOSE_ERRNO=N       closing a regular file open for writing closes it and answers
 *                                 -1 with errno N, as a network file system reports a failed
 *                                 write back
 *   WRITESHIM_SIGNAL_ON_WRITE=S   the first such write of the process writes half its bytes, then
 *                                 signal S is sent (sendsignal.c): an interruption part-way, at a
 *                                 point a test chooses rather than one a timer happens on; later
 *                                 writes are left alone, so that a handler that returns is seen to
 *   WRITESHIM_SECOND_SIGNAL=S     right after that signal, signal S is sent the same way: two
 *                                 signals in a known order
 *   WRITESHIM_SIGNAL_TO=WHERE     where that signal goes: "thread" (unset: the default) the
 *                                 writing thread, raise(); "process" the process, kill(); "other"
 *                                 another thread of the process, tgkill(), one that does not
 *                                 block it where there is one (with none, the process says so and
 *                                 ends with code 99)
 *   WRITESHIM_LISTXATTR_ERRNO=N   listing a file's extended attributes (listxattr, llistxattr,
 *                                 flistxattr) fails with errno N, as a failing disk or server does
 *   WRITESHIM_NO_HANDLES=1        name_to_handle_at fails with EOPNOTSUPP, as on a file system
 *                                 that gives no file handles; WRITESHIM_NO_HANDLE_FID=1: it
 *                                 refuses AT_HANDLE_FID, as an older kernel does (handles.c)
 *   WRITESHIM_FUSE_EXFAT=1        an exFAT or FAT drive mounted through FUSE (fusedrive.c): no
 *                                 O_TMPFILE, renameat2 with a flag fails with EINVAL, a hard link
 *                                 with EPERM, a name that is not UTF-8 with EILSEQ, and statfs
 *                                 says FUSE
 *   WRITESHIM_NO_RENAME_FLAGS=1   renameat2 with a flag fails with EINVAL (fusedrive.c), where
 *                                 hard links are still made
 *   WRITESHIM_SETXATTR_ERRNO=N    setting an extended attribute (setxattr, lsetxattr, fsetxattr)
 *                                 fails with errno N, as on a full disk (nfs4acl.c)
 *   WRITESHIM_STOP_AFTER_FRAME=N  the process stops itself (SIGSTOP) when it flushes standard
 *                                 output holding the line "frame N: written to ..." (stopafter.c);
 *                                 N may be a list, "1,3"
 *   WRITESHIM_STOP_AFTER_CREATE=N it stops itself right after the N-th open that makes a file at
 *                                 a name (races.c)
 *   WRITESHIM_BEFORE_RENAME=NAME  just before the first rename or hard link to a name NAME, a file
 *                                 is made there, as by another program (races.c)
 *   WRITESHIM_SWAP_BEFORE_OPEN=NAME  just before the first open for writing of an existing NAME,
 *                                 another file is renamed onto it; WRITESHIM_PIPE_BEFORE_OPEN=NAME:
 *                                 before the first open of it at all, a pipe (races.c)
 *   WRITESHIM_CHOWN_NOOP=1        owner changes answer 0 and change nothing; so do attribute sets
 *   WRITESHIM_SETXATTR_NOOP=1,    and removals with these (noops.c), as file systems that keep
 *   WRITESHIM_REMOVEXATTR_NOOP=1  no owners or attributes of their own may answer
 *   WRITESHIM_RENAME_ERRNO=N      renames fail with errno N; WRITESHIM_FSYNC_ERRNO=N: fsync does;
 *                                 WRITESHIM_REMOVEXATTR_ERRNO=N: attribute removals do (failures.c)
 *   WRITESHIM_SETFLAGS_ERRNO=N    setting file flags (FS_IOC_SETFLAGS) fails with errno N;
 *                                 WRITESHIM_SETFLAGS_NOOP=1: it answers 0 and sets none (fileflags.c)
 *   WRITESHIM_NAME_MAX=N          pathconf says a name takes at most N bytes (names.c)
 * Where several write failures are set, the first listed wins. Standard streams, pipes and files
 * open for reading are never touched. Only the calls the program makes itself are seen: the C
 * library's own inside another function (fopen's open) are not. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim.h"

long Setting(const char* name)
{
    const char* v = getenv(name);
    return v && *v ? strtol(v, NULL, 10) : 0;
}

void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

int IsWrittenFile(int fd)
{
    struct stat64 st;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat64(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void Refuse(const char* what)
{
    static const char prefix[] = "writeshim: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    _exit(99);
}

/* An open with these flags makes a new file: O_CREAT where nothing is at the name (or where a
 * link there leads nowhere, unless links are not followed). */
int WouldCreate(int dir, const char* path, int flags)
{
    struct stat64 st;
    if (!(flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return 0;
    const int follow = (flags & (O_EXCL | O_NOFOLLOW)) ? AT_SYMLINK_NOFOLLOW : 0;
    return fstatat64(dir, path, &st, follow) != 0 && errno == ENOENT;
}

/* The errno an open is refused with here, or 0 where it goes on. */
static int OpenRefusal(int dir, const char* path, int flags)
{
    const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (unnamed && (Setting("WRITESHIM_NO_TMPFILE") || Setting("WRITESHIM_NFS4") || Setting("WRITESHIM_FUSE_EXFAT")))
        return EOPNOTSUPP;
    if ((flags & O_CREAT) && !unnamed && NameRefusal(path)) return NameRefusal(path);
    const long create = Setting("WRITESHIM_CREATE_ERRNO");
    if (create && (unnamed || WouldCreate(dir, path, flags))) return (int)create;
    return 0;
}

/* False, with errno set, where an open is refused here. */
static int MayOpen(int dir, const char* path, int flags)
{
    const int refusal = OpenRefusal(dir, path, flags);
    if (refusal) errno = refusal;
    return !refusal;
}

/* An open with `flags` is given a mode (after them). Opens that take none (the fortified __open_2
 * family) can neither make a file nor ask for an unnamed one, so they are left alone. */
static int TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

/* The mode an open is given, or 0. */
#define TAKE_MODE(flags, mode)                \
    do {                                      \
        if (TakesMode(flags)) {               \
            va_list args;                     \
            va_start(args, flags);            \
            mode = (mode_t)va_arg(args, int); \
            va_end(args);                     \
        }                                     \
    } while (0)

/* The open `call` makes where it may go on, with what races.c does around it. */
#define OPEN_AS_SET(dir, path, flags, call)             \
    do {                                                \
        if (!MayOpen(dir, path, flags)) return -1;      \
        const int makes = BeforeOpen(dir, path, flags); \
        return AfterOpen(call, makes);                  \
    } while (0)

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef int (*CreatFunction)(const char*, mode_t);

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    OPEN_AS_SET(AT_FDCWD, path, flags, ((OpenFunction)Next("open"))(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    OPEN_AS_SET(AT_FDCWD, path, flags, ((OpenFunction)Next("open64"))(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    OPEN_AS_SET(dir, path, flags, ((OpenAtFunction)Next("openat"))(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    TAKE_MODE(flags, mode);
    OPEN_AS_SET(dir, path, flags, ((OpenAtFunction)Next("openat64"))(dir, path, flags, mode));
}

int creat(const char* path, mode_t mode)
{
    OPEN_AS_SET(AT_FDCWD, path, O_CREAT | O_WRONLY, ((CreatFunction)Next("creat"))(path, mode));
}

int creat64(const char* path, mode_t mode)
{
    OPEN_AS_SET(AT_FDCWD, path, O_CREAT | O_WRONLY, ((CreatFunction)Next("creat64"))(path, mode));
}

static int ThroughProc(const char* path)
{
    return path && strncmp(path, "/proc/self/fd/", 14) == 0 && Setting("WRITESHIM_NO_PROC");
}

ssize_t readlink(const char* path, char* buf, size_t size)
{
    if (ThroughProc(path)) {
        errno = ENOENT;
        return -1;
    }
    return ((ssize_t(*)(const char*, char*, size_t))Next("readlink"))(path, buf, size);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (ThroughProc(from)) {
        errno = ENOENT;
        return -1;
    }
    BeforeRename(toDir, to);
    const int refusal = LinkRefusal(to);
    if (refusal) {
        errno = refusal;
        return -1;
    }
    return ((int (*)(int, const char*, int, const char*, int))Next("linkat"))(fromDir, from, toDir, to, flags);
}

ssize_t write(int fd, const void* data, size_t size)
{
    ssize_t (*next)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))Next("write");
    const long failure = Setting("WRITESHIM_WRITE_ERRNO");
    const long zero = Setting("WRITESHIM_WRITE_ZERO");
    const long signal = Setting("WRITESHIM_SIGNAL_ON_WRITE");
    if (!(failure || zero || signal) || size == 0 || !IsWrittenFile(fd)) return next(fd, data, size);
    if (failure) {
        errno = (int)failure;
        return -1;
    }
    if (zero) return 0;
    if (!TakeTheOneSignal()) return next(fd, data, size);
    const ssize_t n = next(fd, data, size / 2 > 0 ? size / 2 : 1);
    SendSignal((int)signal);
    const long second = Setting("WRITESHIM_SECOND_SIGNAL");
    if (second) SendSignal((int)second);
    return n;
}

int close(int fd)
{
    int (*next)(int) = (int (*)(int))Next("close");
    const long failure = Setting("WRITESHIM_CLOSE_ERRNO");
    if (failure && IsWrittenFile(fd)) {
        next(fd);
        errno = (int)failure;
        return -1;
    }
    return next(fd);
}

/* The owner and group given back, refused where WRITESHIM_CHOWN_ERRNO says. */
static int ChownRefused(void)
{
    const long failure = Setting("WRITESHIM_CHOWN_ERRNO");
    if (failure) errno = (int)failure;
    return failure != 0;
}

/* -1 where the change is refused, 0 where it is answered and not made, else 1: made. */
static int ChownAsSet(void) { return ChownRefused() ? -1 : ChownIgnored() ? 0 : 1; }

int chown(const char* path, uid_t owner, gid_t group)
{
    const int set = ChownAsSet();
    if (set <= 0) return set;
    return ((int (*)(const char*, uid_t, gid_t))Next("chown"))(path, owner, group);
}

int lchown(const char* path, uid_t owner, gid_t group)
{
    const int set = ChownAsSet();
    if (set <= 0) return set;
    return ((int (*)(const char*, uid_t, gid_t))Next("lchown"))(path, owner, group);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    const int set = ChownAsSet();
    if (set <= 0) return set;
    return ((int (*)(int, uid_t, gid_t))Next("fchown"))(fd, owner, group);
}

int fchownat(int dir, const char* path, uid_t owner, gid_t group, int flags)
{
    const int set = ChownAsSet();
    if (set <= 0) return set;
    return ((int (*)(int, const char*, uid_t, gid_t, int))Next("fchownat"))(dir, path, owner, group, flags);
}
