/* Where the signal of WRITESHIM_SIGNAL_ON_WRITE goes (WRITESHIM_SIGNAL_TO): the writing thread,
 * the process (which the system gives to any thread that does not block it), or another thread,
 * as a signal sent to a program at random meets a thread other than the one writing. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shim.h"

int TakeTheOneSignal(void)
{
    static int taken;
    return __atomic_exchange_n(&taken, 1, __ATOMIC_SEQ_CST) == 0;
}

/* Whether thread `tid` of this process blocks `signal`, as its status in /proc says. */
static int Blocks(long tid, int signal)
{
    char path[64], status[4096];
    snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0) return 0;
    status[n] = 0;
    const char* line = strstr(status, "\nSigBlk:");
    const unsigned long long blocked = line ? strtoull(line + 8, NULL, 16) : 0;
    return signal >= 1 && signal <= 64 && (blocked >> (signal - 1) & 1);
}

/* A thread of this process other than the calling one, in the order /proc/self/task lists them
 * (the main thread first, where another thread writes): the first that does not block `signal`,
 * else the first (where the signal then waits, as it would for such a thread); 0 where there is
 * none. */
static pid_t OtherThread(int signal)
{
    const pid_t self = (pid_t)syscall(SYS_gettid);
    DIR* d = opendir("/proc/self/task");
    if (!d) Refuse("WRITESHIM_SIGNAL_TO=other: no /proc/self/task to find another thread in");
    pid_t first = 0, open = 0;
    for (struct dirent* e; !open && (e = readdir(d));) {
        const long tid = strtol(e->d_name, NULL, 10);
        if (tid <= 0 || tid == self) continue;
        if (!first) first = (pid_t)tid;
        if (!Blocks(tid, signal)) open = (pid_t)tid;
    }
    closedir(d);
    return open ? open : first;
}

void SendSignal(int signal)
{
    const char* to = getenv("WRITESHIM_SIGNAL_TO");
    if (!to || !*to || strcmp(to, "thread") == 0) {
        raise(signal);
    } else if (strcmp(to, "process") == 0) {
        kill(getpid(), signal);
    } else if (strcmp(to, "other") == 0) {
        const pid_t other = OtherThread(signal);
        if (!other) Refuse("WRITESHIM_SIGNAL_TO=other: the process has no thread but the writing one");
        if (syscall(SYS_tgkill, getpid(), other, signal) != 0)
            Refuse("WRITESHIM_SIGNAL_TO=other: the other thread could not be sent the signal");
    } else {
        Refuse("WRITESHIM_SIGNAL_TO takes thread, process or other");
    }
}
