/* writeshim's file handles (name_to_handle_at), which tell a file from one that took its place:
 *   WRITESHIM_NO_HANDLES=1      every call fails with EOPNOTSUPP, as on a file system that gives
 *                               none, so that what tells is what is left: the device, inode,
 *                               birth time and a link's target
 *   WRITESHIM_NO_HANDLE_FID=1   a call with AT_HANDLE_FID fails with EINVAL, as kernels before
 *                               6.5 refuse the flag; others are answered */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>

#include "shim.h"

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200
#endif

int name_to_handle_at(int dir, const char* path, struct file_handle* handle, int* mount, int flags)
{
    const int refusal = Setting("WRITESHIM_NO_HANDLES")                                 ? EOPNOTSUPP
                        : (flags & AT_HANDLE_FID) && Setting("WRITESHIM_NO_HANDLE_FID") ? EINVAL
                                                                                        : 0;
    if (refusal) {
        errno = refusal;
        return -1;
    }
    return ((int (*)(int, const char*, struct file_handle*, int*, int))Next("name_to_handle_at"))(dir, path, handle,
                                                                                                  mount, flags);
}
