/* WRITESHIM_NFS4: the attribute a Linux NFSv4 client shows for a server's ACLs. Every file has
 * system.nfs4_acl, listed with whatever else it has; its value follows the file's permission bits,
 * and setting it sets them, as setting an NFSv4 ACL changes the mode. Other attributes are the
 * machine's own.
 *
 * The value (32 bytes, the same for every file of one mode) is a tag, then the bits the owner, the
 * group and everyone else are allowed (4 read, 2 write, 1 execute), then the set-user-ID (4),
 * set-group-ID (2) and sticky (1) bits, each a 32-bit big-endian number. A value of another form
 * is refused with EINVAL, as the client refuses one the server cannot decode. Removing it fails
 * with EINVAL: the client takes a removal for the setting of an empty ACL, which it refuses with
 * that before it asks the server (fs/nfs/nfs4proc.c).
 *
 * WRITESHIM_LISTXATTR_ERRNO: the list calls fail, on any file system; WRITESHIM_SETXATTR_ERRNO: the
 * set calls do. */
#define _GNU_SOURCE
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "shim.h"

static const char kName[] = "system.nfs4_acl";
static const char kTag[16] = "writeshim:nfs4:";
enum { kFields = 4, kValueSize = sizeof kTag + 4 * kFields };

static int IsAcl(const char* name) { return name && strcmp(name, kName) == 0 && Setting("WRITESHIM_NFS4"); }

static void Encode(mode_t mode, unsigned char* value)
{
    const unsigned fields[kFields] = {(mode >> 6) & 7, (mode >> 3) & 7, mode & 7, (mode >> 9) & 7};
    memcpy(value, kTag, sizeof kTag);
    for (int i = 0; i < kFields; ++i) {
        unsigned char* p = value + sizeof kTag + 4 * i;
        p[0] = p[1] = p[2] = 0;
        p[3] = (unsigned char)fields[i];
    }
}

/* The permission bits `value` gives, or -1 (errno EINVAL) where it is not of the form above. */
static int Decode(const void* value, size_t size)
{
    const unsigned char* v = value;
    if (!v || size != kValueSize || memcmp(v, kTag, sizeof kTag) != 0) {
        errno = EINVAL;
        return -1;
    }
    unsigned f[kFields];
    for (int i = 0; i < kFields; ++i) {
        const unsigned char* p = v + sizeof kTag + 4 * i;
        if (p[0] || p[1] || p[2] || p[3] > 7) {
            errno = EINVAL;
            return -1;
        }
        f[i] = p[3];
    }
    return (int)(f[3] << 9 | f[0] << 6 | f[1] << 3 | f[2]);
}

/* The value for a file `statResult` found (0) as `st`, as getxattr answers it. */
static ssize_t Answer(int statResult, const struct stat64* st, void* value, size_t size)
{
    if (statResult != 0) return -1;
    if (size == 0) return kValueSize;
    if (size < kValueSize) {
        errno = ERANGE;
        return -1;
    }
    Encode(st->st_mode, value);
    return kValueSize;
}

/* The list a call answered (`n`, of `list` holding `size`), with the ACL's name added; or the
 * failure WRITESHIM_LISTXATTR_ERRNO asks for. */
static ssize_t WithAcl(ssize_t n, char* list, size_t size)
{
    const long failure = Setting("WRITESHIM_LISTXATTR_ERRNO");
    if (failure) {
        errno = (int)failure;
        return -1;
    }
    if (n < 0 || !Setting("WRITESHIM_NFS4")) return n;
    if (size == 0) return n + (ssize_t)sizeof kName;
    if ((size_t)n + sizeof kName > size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(list + n, kName, sizeof kName);
    return n + (ssize_t)sizeof kName;
}

typedef ssize_t (*ListPath)(const char*, char*, size_t);
typedef ssize_t (*GetPath)(const char*, const char*, void*, size_t);
typedef int (*SetPath)(const char*, const char*, const void*, size_t, int);
typedef int (*RemovePath)(const char*, const char*);

ssize_t listxattr(const char* path, char* list, size_t size)
{
    return WithAcl(((ListPath)Next("listxattr"))(path, list, size), list, size);
}

ssize_t llistxattr(const char* path, char* list, size_t size)
{
    return WithAcl(((ListPath)Next("llistxattr"))(path, list, size), list, size);
}

ssize_t flistxattr(int fd, char* list, size_t size)
{
    return WithAcl(((ssize_t(*)(int, char*, size_t))Next("flistxattr"))(fd, list, size), list, size);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size)
{
    struct stat64 st;
    if (IsAcl(name)) return Answer(stat64(path, &st), &st, value, size);
    return ((GetPath)Next("getxattr"))(path, name, value, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size)
{
    struct stat64 st;
    if (IsAcl(name)) return Answer(lstat64(path, &st), &st, value, size);
    return ((GetPath)Next("lgetxattr"))(path, name, value, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size)
{
    struct stat64 st;
    if (IsAcl(name)) return Answer(fstat64(fd, &st), &st, value, size);
    return ((ssize_t(*)(int, const char*, void*, size_t))Next("fgetxattr"))(fd, name, value, size);
}

/* True, with errno set, where WRITESHIM_SETXATTR_ERRNO refuses a set call. */
static int SetRefused(void)
{
    const long failure = Setting("WRITESHIM_SETXATTR_ERRNO");
    if (failure) errno = (int)failure;
    return failure != 0;
}

/* -1 where a set call is refused, 0 where it is answered and not made (noops.c), else 1. */
static int SetAsSet(void) { return SetRefused() ? -1 : SetXattrIgnored() ? 0 : 1; }

int setxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    const int set = SetAsSet();
    if (set <= 0) return set;
    if (!IsAcl(name)) return ((SetPath)Next("setxattr"))(path, name, value, size, flags);
    const int mode = Decode(value, size);
    return mode < 0 ? -1 : chmod(path, (mode_t)mode);
}

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    const int set = SetAsSet();
    if (set <= 0) return set;
    if (!IsAcl(name)) return ((SetPath)Next("lsetxattr"))(path, name, value, size, flags);
    const int mode = Decode(value, size);
    struct stat64 st;
    if (mode < 0 || lstat64(path, &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = EOPNOTSUPP;  // a link has no mode of its own to set
        return -1;
    }
    return chmod(path, (mode_t)mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    const int set = SetAsSet();
    if (set <= 0) return set;
    if (!IsAcl(name))
        return ((int (*)(int, const char*, const void*, size_t, int))Next("fsetxattr"))(fd, name, value, size, flags);
    const int mode = Decode(value, size);
    return mode < 0 ? -1 : fchmod(fd, (mode_t)mode);
}

int removexattr(const char* path, const char* name)
{
    if (RemoveXattrFailure()) {
        errno = RemoveXattrFailure();
        return -1;
    }
    if (RemoveXattrIgnored()) return 0;
    if (!IsAcl(name)) return ((RemovePath)Next("removexattr"))(path, name);
    errno = EINVAL;
    return -1;
}

int lremovexattr(const char* path, const char* name)
{
    if (RemoveXattrFailure()) {
        errno = RemoveXattrFailure();
        return -1;
    }
    if (RemoveXattrIgnored()) return 0;
    if (!IsAcl(name)) return ((RemovePath)Next("lremovexattr"))(path, name);
    errno = EINVAL;
    return -1;
}

int fremovexattr(int fd, const char* name)
{
    if (RemoveXattrFailure()) {
        errno = RemoveXattrFailure();
        return -1;
    }
    if (RemoveXattrIgnored()) return 0;
    if (!IsAcl(name)) return ((int (*)(int, const char*))Next("fremovexattr"))(fd, name);
    errno = EINVAL;
    return -1;
}
