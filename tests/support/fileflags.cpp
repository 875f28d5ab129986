#include "tests/support/fileflags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileFlags::FileFlags(const std::string& path, int flags)
{
    // open for reading alone: a file with the flags can still be opened so, to take them off
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // the system reads and writes an int, whatever the request's name says
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &before) == 0;
    if (set) {
        int now = before | flags;
        set = ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    }
    if (!set) {
        why = "cannot make " + path + " append-only or immutable here: " + std::strerror(errno);
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

FileFlags::~FileFlags()
{
    if (fd < 0) return;
    ioctl(fd, FS_IOC_SETFLAGS, &before);
    close(fd);
}
