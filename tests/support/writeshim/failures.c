/* Failures of the calls that put a file in place, as a failing disk or server answers them:
 *   WRITESHIM_RENAME_ERRNO=N       a rename (renameat2, renameat, rename) fails with errno N; a
 *                                  drive's own refusal of a rename flag (fusedrive.c) comes first
 *   WRITESHIM_FSYNC_ERRNO=N        fsync and fdatasync fail with errno N, as where the data fails
 *                                  only once it reaches the disk
 *   WRITESHIM_REMOVEXATTR_ERRNO=N  removing an extended attribute (removexattr, lremovexattr,
 *                                  fremovexattr) fails with errno N */
#define _GNU_SOURCE
#include <errno.h>
#include <unistd.h>

#include "shim.h"

int RenameFailure(void) { return (int)Setting("WRITESHIM_RENAME_ERRNO"); }

int RemoveXattrFailure(void) { return (int)Setting("WRITESHIM_REMOVEXATTR_ERRNO"); }

/* False, with errno set, where WRITESHIM_FSYNC_ERRNO fails the call. */
static int Synced(void)
{
    const long failure = Setting("WRITESHIM_FSYNC_ERRNO");
    if (failure) errno = (int)failure;
    return !failure;
}

int fsync(int fd) { return Synced() ? ((int (*)(int))Next("fsync"))(fd) : -1; }

int fdatasync(int fd) { return Synced() ? ((int (*)(int))Next("fdatasync"))(fd) : -1; }
