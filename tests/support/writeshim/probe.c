/* writeshim_probe: makes the calls writeshim stands in front of, one step after another as its
 * arguments say, and prints one line a step, so that a test sees what a program under the shim
 * gets. A call's answer is printed as its number, or as "e" and the errno where it fails.
 *   create PATH       opens PATH with O_CREAT | O_EXCL (the file later steps write)
 *   openc PATH        opens PATH with O_CREAT alone
 *   open PATH         opens PATH for writing, without O_CREAT
 *   tmpfile DIR       opens an unnamed file in DIR (O_TMPFILE)
 *   write TEXT        writes TEXT into the file opened last, in one call
 *   rename2 FROM TO   renames FROM to TO where nothing is at TO (renameat2, RENAME_NOREPLACE)
 *   rename FROM TO    renames FROM to TO (renameat)
 *   link FROM TO      makes TO a hard link of FROM (linkat)
 *   statfs PATH       the type of PATH's file system, in hex (statfs)
 *   chown PATH, lchown PATH, fchownat PATH, fchown PATH: gives PATH its own owner and group
 *   list W PATH       the attribute names, through W: p (listxattr), l (llistxattr) or f
 *                     (flistxattr): the size asked for, the names, and the answer to a buffer one
 *                     byte short
 *   get W NAME PATH   an attribute: the size asked for, the value in hex, and the answer to a
 *                     buffer one byte short
 *   set W NAME HEX PATH, remove W NAME PATH: sets (the value in hex) or removes an attribute
 *   thread            starts a thread that waits for signals, once it is running (with the
 *                     signal mask it was started with, which the system blocks while it starts)
 *   blocked S         starts such a thread that blocks signal S
 *   catch S           handles signal S from now on
 *   await             waits until signal S has been handled, and says in which thread
 *   print TEXT        prints TEXT and a line break on standard output, then flushes it
 *   peek PATH         opens PATH for reading without waiting (O_NONBLOCK), and closes it
 *   fsync             syncs the file opened last (fsync)
 *   nodump PATH       adds the nodump flag to PATH's file flags (FS_IOC_SETFLAGS), then says
 *                     whether it has it: 1 or 0
 *   namemax PATH      the longest name PATH's folder takes, as pathconf and fpathconf say
 * It ends with code 0 once every step is made, or 2 for an unknown step. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

static int file = -1;
static sem_t handled, started;
static volatile pid_t handledIn;

static void Handle(int signal)
{
    (void)signal;
    handledIn = (pid_t)syscall(SYS_gettid);
    sem_post(&handled);
}

/* " N", or " eN" where the call failed */
static void Answer(long r) { r < 0 ? dprintf(1, " e%d", errno) : dprintf(1, " %ld", r); }

/* A thread that waits for signals, blocking signal `blocked` (0: none). */
static void* Wait(void* blocked)
{
    if (blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, (int)(intptr_t)blocked);
        pthread_sigmask(SIG_BLOCK, &set, NULL);
    }
    sem_post(&started);
    for (;;) pause();
    return NULL;
}

/* Starts a thread that waits, once it is running. */
static void StartThread(int blocked)
{
    pthread_t t;
    const int r = pthread_create(&t, NULL, Wait, (void*)(intptr_t)blocked);
    errno = r;
    Answer(r ? -1 : 0);
    while (!r && sem_wait(&started) != 0 && errno == EINTR) continue;
}

static int Way(const char* w, const char* path) { return w[0] == 'f' ? open(path, O_RDONLY | O_CLOEXEC) : -1; }

static ssize_t List(const char* w, const char* path, int fd, char* list, size_t size)
{
    if (w[0] == 'l') return llistxattr(path, list, size);
    if (w[0] == 'f') return flistxattr(fd, list, size);
    return listxattr(path, list, size);
}

static ssize_t Get(const char* w, const char* path, int fd, const char* name, void* value, size_t size)
{
    if (w[0] == 'l') return lgetxattr(path, name, value, size);
    if (w[0] == 'f') return fgetxattr(fd, name, value, size);
    return getxattr(path, name, value, size);
}

static void ListStep(const char* w, const char* path)
{
    char names[4096];
    const int fd = Way(w, path);
    const ssize_t size = List(w, path, fd, NULL, 0);
    Answer(size);
    if (size >= 0 && size <= (ssize_t)sizeof names) {
        const ssize_t n = List(w, path, fd, names, (size_t)size);
        dprintf(1, " ");
        for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1)
            dprintf(1, "%s%s", at ? "," : "", names + at);
        if (size > 0) Answer(List(w, path, fd, names, (size_t)size - 1));
    }
    if (fd >= 0) close(fd);
}

static void GetStep(const char* w, const char* name, const char* path)
{
    unsigned char value[4096];
    const int fd = Way(w, path);
    const ssize_t size = Get(w, path, fd, name, NULL, 0);
    Answer(size);
    if (size >= 0 && size <= (ssize_t)sizeof value) {
        const ssize_t n = Get(w, path, fd, name, value, (size_t)size);
        dprintf(1, " ");
        for (ssize_t i = 0; i < n; ++i) dprintf(1, "%02x", value[i]);
        if (size > 0) Answer(Get(w, path, fd, name, value, (size_t)size - 1));
    }
    if (fd >= 0) close(fd);
}

static void SetStep(const char* w, const char* name, const char* hex, const char* path)
{
    unsigned char value[4096];
    size_t n = 0;
    for (; hex[2 * n] && hex[2 * n + 1] && n < sizeof value; ++n) {
        const char pair[3] = {hex[2 * n], hex[2 * n + 1], 0};
        value[n] = (unsigned char)strtoul(pair, NULL, 16);
    }
    const int fd = Way(w, path);
    if (w[0] == 'l')
        Answer(lsetxattr(path, name, value, n, 0));
    else if (w[0] == 'f')
        Answer(fsetxattr(fd, name, value, n, 0));
    else
        Answer(setxattr(path, name, value, n, 0));
    if (fd >= 0) close(fd);
}

static void RemoveStep(const char* w, const char* name, const char* path)
{
    const int fd = Way(w, path);
    if (w[0] == 'l')
        Answer(lremovexattr(path, name));
    else if (w[0] == 'f')
        Answer(fremovexattr(fd, name));
    else
        Answer(removexattr(path, name));
    if (fd >= 0) close(fd);
}

static void Opened(int fd)
{
    Answer(fd < 0 ? -1 : 0);
    if (fd >= 0) file = fd;
}

/* The next argument, or "" where there is none. */
static const char* Take(int argc, char** argv, int* i) { return *i + 1 < argc ? argv[++*i] : ""; }

int main(int argc, char** argv)
{
    sem_init(&handled, 0, 0);
    sem_init(&started, 0, 0);
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        dprintf(1, "%s:", step);
        if (!strcmp(step, "create")) {
            Opened(open(Take(argc, argv, &i), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        } else if (!strcmp(step, "openc")) {
            Opened(open(Take(argc, argv, &i), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        } else if (!strcmp(step, "open")) {
            Opened(open(Take(argc, argv, &i), O_WRONLY | O_CLOEXEC));
        } else if (!strcmp(step, "tmpfile")) {
            Opened(open(Take(argc, argv, &i), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        } else if (!strcmp(step, "write")) {
            const char* text = Take(argc, argv, &i);
            Answer(write(file, text, strlen(text)));
        } else if (!strcmp(step, "chown")) {
            Answer(chown(Take(argc, argv, &i), getuid(), getgid()));
        } else if (!strcmp(step, "lchown")) {
            Answer(lchown(Take(argc, argv, &i), getuid(), getgid()));
        } else if (!strcmp(step, "fchownat")) {
            Answer(fchownat(AT_FDCWD, Take(argc, argv, &i), getuid(), getgid(), 0));
        } else if (!strcmp(step, "fchown")) {
            const int fd = open(Take(argc, argv, &i), O_RDONLY | O_CLOEXEC);
            Answer(fchown(fd, getuid(), getgid()));
            close(fd);
        } else if (!strcmp(step, "rename2") || !strcmp(step, "rename") || !strcmp(step, "link")) {
            const char* from = Take(argc, argv, &i);
            const char* to = Take(argc, argv, &i);
            Answer(step[0] == 'l'   ? linkat(AT_FDCWD, from, AT_FDCWD, to, 0)
                   : step[6] == '2' ? renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
                                    : renameat(AT_FDCWD, from, AT_FDCWD, to));
        } else if (!strcmp(step, "statfs")) {
            struct statfs st;
            if (statfs(Take(argc, argv, &i), &st) == 0)
                dprintf(1, " %lx", (unsigned long)st.f_type);
            else
                Answer(-1);
        } else if (!strcmp(step, "list")) {
            const char* w = Take(argc, argv, &i);
            ListStep(w, Take(argc, argv, &i));
        } else if (!strcmp(step, "get")) {
            const char* w = Take(argc, argv, &i);
            const char* name = Take(argc, argv, &i);
            GetStep(w, name, Take(argc, argv, &i));
        } else if (!strcmp(step, "set")) {
            const char* w = Take(argc, argv, &i);
            const char* name = Take(argc, argv, &i);
            const char* hex = Take(argc, argv, &i);
            SetStep(w, name, hex, Take(argc, argv, &i));
        } else if (!strcmp(step, "remove")) {
            const char* w = Take(argc, argv, &i);
            const char* name = Take(argc, argv, &i);
            RemoveStep(w, name, Take(argc, argv, &i));
        } else if (!strcmp(step, "thread")) {
            StartThread(0);
        } else if (!strcmp(step, "blocked")) {
            StartThread(atoi(Take(argc, argv, &i)));
        } else if (!strcmp(step, "catch")) {
            struct sigaction on = {0};
            on.sa_handler = Handle;
            sigemptyset(&on.sa_mask);
            Answer(sigaction(atoi(Take(argc, argv, &i)), &on, NULL));
        } else if (!strcmp(step, "await")) {
            while (sem_wait(&handled) != 0 && errno == EINTR) continue;
            dprintf(1, " %s", handledIn == getpid() ? "main thread" : "another thread");
        } else if (!strcmp(step, "peek")) {
            const int fd = open(Take(argc, argv, &i), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            Answer(fd < 0 ? -1 : 0);
            if (fd >= 0) close(fd);
        } else if (!strcmp(step, "fsync")) {
            Answer(fsync(file));
        } else if (!strcmp(step, "nodump")) {
            const int fd = open(Take(argc, argv, &i), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_NODUMP_FL;
                Answer(ioctl(fd, FS_IOC_SETFLAGS, &flags));
                flags = 0;
                if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) dprintf(1, " %d", (flags & FS_NODUMP_FL) != 0);
            } else {
                Answer(-1);
            }
            if (fd >= 0) close(fd);
        } else if (!strcmp(step, "namemax")) {
            const char* path = Take(argc, argv, &i);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            dprintf(1, " %ld %ld", pathconf(path, _PC_NAME_MAX), fpathconf(fd, _PC_NAME_MAX));
            if (fd >= 0) close(fd);
        } else if (!strcmp(step, "print")) {
            printf("%s\n", Take(argc, argv, &i));
            fflush(stdout);
            continue;
        } else {
            dprintf(1, " unknown\n");
            return 2;
        }
        dprintf(1, "\n");
    }
    return 0;
}
