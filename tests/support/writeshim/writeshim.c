/* writeshim: a library preloaded (LD_PRELOAD) into a program under test to make the system it
 * writes files on behave as another would, or fail where a test needs it to. Each variable set
 * turns one thing on:
 *   WRITESHIM_NO_TMPFILE=1        open(..., O_TMPFILE) fails with EOPNOTSUPP, as on NFS, SMB and
 *                                 most FUSE file systems
 *   WRITESHIM_NO_PROC=1           /proc/self/fd is missing (readlink and linkat through it fail
 *                                 with ENOENT), as in a chroot or a container without /proc
 *   WRITESHIM_WRITE_ERRNO=N       a write into a regular file open for writing fails with errno N
 *   WRITESHIM_CLOSE_ERRNO=N       closing a regular file open for writing closes it and answers
 *                                 -1 with errno N, as a network file system reports a failed
 *                                 write back
 *   WRITESHIM_SIGNAL_ON_WRITE=S   a write into a regular file open for writing writes half its
 *                                 bytes, then raises signal S: an interruption part-way, at a
 *                                 point a test chooses rather than one a timer happens on
 * Standard streams, pipes and files open for reading are never touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long Setting(const char* name)
{
    const char* v = getenv(name);
    return v && *v ? strtol(v, NULL, 10) : 0;
}

static void* Next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static int IsUnnamedRequest(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE && Setting("WRITESHIM_NO_TMPFILE");
}

static int ThroughProc(const char* path)
{
    return path && strncmp(path, "/proc/self/fd/", 14) == 0 && Setting("WRITESHIM_NO_PROC");
}

/* A regular file this process may write: what the failures above apply to. */
static int IsWrittenFile(int fd)
{
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

#define OPEN_LIKE(NAME, TYPE, ...)                                                        \
    {                                                                                 \
        mode_t mode = 0;                                                              \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                 \
            va_list args;                                                             \
            va_start(args, flags);                                                    \
            mode = (mode_t)va_arg(args, int);                                         \
            va_end(args);                                                             \
        }                                                                             \
        if (IsUnnamedRequest(flags)) {                                                \
            errno = EOPNOTSUPP;                                                       \
            return -1;                                                                \
        }                                                                             \
        return ((TYPE)Next(NAME))(__VA_ARGS__, flags, mode);                          \
    }

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
int open(const char* path, int flags, ...) OPEN_LIKE("open", OpenFunction, path)
int open64(const char* path, int flags, ...) OPEN_LIKE("open64", OpenFunction, path)
int openat(int dir, const char* path, int flags, ...) OPEN_LIKE("openat", OpenAtFunction, dir, path)
int openat64(int dir, const char* path, int flags, ...) OPEN_LIKE("openat64", OpenAtFunction, dir, path)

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
    return ((int (*)(int, const char*, int, const char*, int))Next("linkat"))(fromDir, from, toDir, to, flags);
}

ssize_t write(int fd, const void* data, size_t size)
{
    ssize_t (*next)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))Next("write");
    const long failure = Setting("WRITESHIM_WRITE_ERRNO");
    const long signal = Setting("WRITESHIM_SIGNAL_ON_WRITE");
    if ((failure || signal) && size > 0 && IsWrittenFile(fd)) {
        if (failure) {
            errno = (int)failure;
            return -1;
        }
        const ssize_t n = next(fd, data, size / 2 > 0 ? size / 2 : 1);
        raise((int)signal);
        return n;
    }
    return next(fd, data, size);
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
