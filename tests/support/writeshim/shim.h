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

/* An open of `path` of `dir` with `flags` would make a file at a name (writeshim.c). */
SHIM_OWN int WouldCreate(int dir, const char* path, int flags);

/* What races.c does around the calls it names: before a rename or link to `to` of `dir`; before
 * an open, answering whether it is one that WRITESHIM_STOP_AFTER_CREATE stops after (`makes`);
 * after the open, which answered `fd`, returned as it is. */
SHIM_OWN void BeforeRename(int dir, const char* to);
SHIM_OWN int BeforeOpen(int dir, const char* path, int flags);
SHIM_OWN int AfterOpen(int fd, int makes);

/* Whether noops.c has owner changes, attribute sets or attribute removals answer 0 and do
 * nothing. */
SHIM_OWN int ChownIgnored(void);
SHIM_OWN int SetXattrIgnored(void);
SHIM_OWN int RemoveXattrIgnored(void);

/* The errno WRITESHIM_RENAME_ERRNO fails a rename with, and WRITESHIM_REMOVEXATTR_ERRNO an
 * attribute's removal, or 0 (failures.c). */
SHIM_OWN int RenameFailure(void);
SHIM_OWN int RemoveXattrFailure(void);
