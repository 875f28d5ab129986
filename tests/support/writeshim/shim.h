/* What the parts of writeshim share. Its own names are hidden: only the functions it stands in
 * front of are seen by the program it is preloaded into. */
#pragma once
#include <sys/types.h>

#define SHIM_OWN __attribute__((visibility("hidden")))

/* The number a setting holds, or 0 where it is unset or empty. */
SHIM_OWN long Setting(const char* name);

/* The function of that name the program would have called without the shim. */
SHIM_OWN void* Next(const char* name);

/* A regular file this process may write: what the write failures apply to. */
SHIM_OWN int IsWrittenFile(int fd);

/* Says `what` on standard error and ends the process with code 99: a setting that cannot do
 * what it says must never let a test pass on something else. */
SHIM_OWN void Refuse(const char* what) __attribute__((noreturn));

/* True for the first write that is to take the signal of WRITESHIM_SIGNAL_ON_WRITE, and only for
 * it, in any thread. */
SHIM_OWN int TakeTheOneSignal(void);

/* Sends `signal` where WRITESHIM_SIGNAL_TO says. */
SHIM_OWN void SendSignal(int signal);

/* The errno with which the drive of WRITESHIM_FUSE_EXFAT refuses a name `path` ends in, or 0
 * (fusedrive.c); and one that refuses a hard link named `to`, or 0. */
SHIM_OWN int NameRefusal(const char* path);
SHIM_OWN int LinkRefusal(const char* to);
