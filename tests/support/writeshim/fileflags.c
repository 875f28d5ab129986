/* The file flags a file system keeps (FS_IOC_SETFLAGS, as chattr sets them):
 *   WRITESHIM_SETFLAGS_ERRNO=N  setting them fails with errno N, as on a full or failing disk
 *   WRITESHIM_SETFLAGS_NOOP=1   setting them answers 0 and changes nothing, as a file system that
 *                               keeps fewer flags than it takes may answer
 * Reading them, and every other request, is the machine's own. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <sys/ioctl.h>

#include "shim.h"

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == FS_IOC_SETFLAGS) {
        const long failure = Setting("WRITESHIM_SETFLAGS_ERRNO");
        if (failure) {
            errno = (int)failure;
            return -1;
        }
        if (Setting("WRITESHIM_SETFLAGS_NOOP")) return 0;
    }
    return ((int (*)(int, unsigned long, void*))Next("ioctl"))(fd, request, argument);
}
