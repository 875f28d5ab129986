/* What another program does in the moment between a writer's last look at a name and its call,
 * met at that call rather than at a moment a timer happens on. Each acts once a process, at the
 * first call it names:
 *   WRITESHIM_BEFORE_RENAME=NAME     just before a rename or a hard link (renameat2, renameat,
 *                                    rename, linkat, link) whose target's last part is NAME, a file
 *                                    is made there (mode 0644, holding "another program's file")
 *   WRITESHIM_SWAP_BEFORE_OPEN=NAME  just before an open for writing that makes no file, of a name
 *                                    whose last part is NAME, another file (mode 0644, holding
 *                                    "another program's file") is renamed onto that name
 *   WRITESHIM_PIPE_BEFORE_OPEN=NAME  the same, for reading or writing, with a pipe that no one
 *                                    opens in place of the other file
 *   WRITESHIM_STOP_AFTER_CREATE=N    right after the N-th open that makes a file at a name (O_CREAT
 *                                    where the name is free; an unnamed file is not one), the
 *                                    process stops itself (SIGSTOP), so that a test (RunProgram's
 *                                    whenStopped) sees the file as it is made, or changes it
 * A file that cannot be made or renamed as asked ends the process (code 99): the race a test
 * counts on must not quietly fail to happen. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim.h"

static const char kTheirs[] = "another program's file";

/* True the first time, and only then, in any thread. */
static int Once(int* taken) { return __atomic_exchange_n(taken, 1, __ATOMIC_SEQ_CST) == 0; }

/* `path` ends in a part that `setting` names. */
static int Names(const char* setting, const char* path)
{
    const char* name = getenv(setting);
    if (!name || !*name || !path) return 0;
    const char* slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, name) == 0;
}

/* Makes `path` of `dir` a new file holding kTheirs, with the calls the shim stands in front of
 * bypassed; `what` names the setting in a refusal. */
static void MakeTheirs(int dir, const char* path, const char* what)
{
    const int fd = ((int (*)(int, const char*, int, ...))Next("openat"))(
        dir, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) Refuse(what);
    const ssize_t n = ((ssize_t(*)(int, const void*, size_t))Next("write"))(fd, kTheirs, sizeof kTheirs - 1);
    const int closed = ((int (*)(int))Next("close"))(fd);
    if (n != (ssize_t)(sizeof kTheirs - 1) || closed != 0) Refuse(what);
}

void BeforeRename(int dir, const char* to)
{
    static int taken;
    if (Names("WRITESHIM_BEFORE_RENAME", to) && Once(&taken))
        MakeTheirs(dir, to, "WRITESHIM_BEFORE_RENAME: no file could be made at the target");
}

/* Renames a file or a pipe (`pipe`) made beside `path` of `dir` onto it; `what` names the setting
 * in a refusal. */
static void SwapOnto(int dir, const char* path, int pipe, const char* what)
{
    const char* slash = strrchr(path, '/');
    const int folder = slash ? (int)(slash - path) + 1 : 0;
    char other[PATH_MAX];
    if (snprintf(other, sizeof other, "%.*s.writeshim-swapped", folder, path) >= (int)sizeof other) Refuse(what);
    if (!pipe)
        MakeTheirs(dir, other, what);
    else if (mkfifoat(dir, other, 0644) != 0)
        Refuse(what);
    if (((int (*)(int, const char*, int, const char*))Next("renameat"))(dir, other, dir, path) != 0) Refuse(what);
}

int BeforeOpen(int dir, const char* path, int flags)
{
    static int swapped, piped;
    const int makesNone = !(flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE;
    if (makesNone && (flags & O_ACCMODE) != O_RDONLY && Names("WRITESHIM_SWAP_BEFORE_OPEN", path) && Once(&swapped))
        SwapOnto(dir, path, 0, "WRITESHIM_SWAP_BEFORE_OPEN: no file could be swapped onto the name");
    if (makesNone && Names("WRITESHIM_PIPE_BEFORE_OPEN", path) && Once(&piped))
        SwapOnto(dir, path, 1, "WRITESHIM_PIPE_BEFORE_OPEN: no pipe could be swapped onto the name");
    return Setting("WRITESHIM_STOP_AFTER_CREATE") > 0 && WouldCreate(dir, path, flags);
}

int AfterOpen(int fd, int makes)
{
    static long made;
    if (fd >= 0 && makes && __atomic_add_fetch(&made, 1, __ATOMIC_SEQ_CST) == Setting("WRITESHIM_STOP_AFTER_CREATE")) {
        const int saved = errno;
        raise(SIGSTOP);
        errno = saved;
    }
    return fd;
}
