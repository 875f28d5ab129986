#include "testhost/ofxrender/outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ofxrender {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The named file being written, for the signal handlers to remove (a program that installs them
// writes one file at a time).
char partialName[4096];
volatile sig_atomic_t havePartial = 0;

void Track(const std::string& name)
{
    havePartial = 0;
    if (name.size() >= sizeof partialName) return;
    std::memcpy(partialName, name.c_str(), name.size() + 1);
    havePartial = 1;
}

void Untrack() { havePartial = 0; }

void RemovePartialAndEnd(int signal)
{
    if (havePartial) unlink(partialName);
    // the handler was reset on entry: the signal now ends the program as it would have
    raise(signal);
}

bool WriteAll(int fd, const char* p, std::size_t left, int* failure)
{
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            *failure = errno;
            return false;
        }
        p += n;
        left -= (std::size_t)n;
    }
    return true;
}

// A hidden name beside `file` for the bytes on their way to it, of this process and no other.
std::string PartialName(const std::string& file)
{
    static unsigned counter = 0;
    // short enough that the folder's name limit never refuses it
    const std::string base = NameOf(file).substr(0, 160);
    const std::string folder = FolderOf(file);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".partial-%ld-%u", (long)getpid(), counter++);
    return (folder == "/" ? "/" : folder + "/") + "." + base + suffix;
}

// A name beside `file` that no other file has: made (empty) and open for writing, or -1.
int CreateBeside(const std::string& file, std::string* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = PartialName(file);
        Track(*name);
        const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        Untrack();
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `fd` a name beside `file`; false when the system cannot (no /proc).
bool NameUnnamed(int fd, const std::string& file, std::string* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = PartialName(file);
        Track(*name);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        Untrack();
        if (errno != EEXIST) break;
    }
    name->clear();
    return false;
}

}  // namespace

bool ResolveOutput(const std::string& path, OutputTarget* target)
{
    char* folder = realpath(FolderOf(path).c_str(), nullptr);
    if (!folder) return false;
    std::string file = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + NameOf(path);
    std::free(folder);
    *target = OutputTarget();
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
        target->file = file;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        // a link that leads nowhere is replaced, like any file; else what it leads to is
        if (stat(file.c_str(), &st) != 0) {
            target->file = file;
            return true;
        }
        if (char* to = realpath(file.c_str(), nullptr)) {
            file = to;
            std::free(to);
        }
    }
    target->file = file;
    target->exists = true;
    target->regular = S_ISREG(st.st_mode);
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error)
{
    const char* bytes = static_cast<const char*>(data);
    auto fail = [&](int why) {
        *error = "cannot write " + path + ": " + std::strerror(why);
        return false;
    };
    OutputTarget target;
    if (!ResolveOutput(path, &target)) return fail(errno);
    int failure = 0;
    if (target.exists && !target.regular) {
        // a device or a pipe takes the bytes as they come; a folder refuses them here
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        WriteAll(fd, bytes, size, &failure);
        // a full or failing disk may answer only here
        if (close(fd) != 0 && failure == 0) failure = errno;
        return failure == 0 || fail(failure);
    }
    // A file written over keeps its permissions, as it did when it was truncated and rewritten.
    struct stat old;
    const bool keepMode = target.exists && stat(target.file.c_str(), &old) == 0;

    std::string partial;
    int fd = open(FolderOf(target.file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // unnamed until complete: an interrupted write leaves nothing at all
        if (!WriteAll(fd, bytes, size, &failure) || (keepMode && fchmod(fd, old.st_mode & 07777) != 0)) {
            if (failure == 0) failure = errno;
            close(fd);
            return fail(failure);
        }
        if (!NameUnnamed(fd, target.file, &partial)) {
            close(fd);  // no /proc to name it through: written again below, under a name
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = CreateBeside(target.file, &partial);
        if (fd < 0) return fail(errno);
        if (!WriteAll(fd, bytes, size, &failure) || (keepMode && fchmod(fd, old.st_mode & 07777) != 0)) {
            if (failure == 0) failure = errno;
            close(fd);
            unlink(partial.c_str());
            Untrack();
            return fail(failure);
        }
    }
    if (close(fd) != 0) failure = errno;
    if (failure == 0 && rename(partial.c_str(), target.file.c_str()) != 0) failure = errno;
    if (failure != 0) unlink(partial.c_str());
    Untrack();
    return failure == 0 || fail(failure);
}

void RemovePartialFilesOnSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
        struct sigaction now;
        // a signal the program was started to ignore (nohup's SIGHUP) stays ignored
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction on = {};
        on.sa_handler = RemovePartialAndEnd;
        sigemptyset(&on.sa_mask);
        on.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &on, nullptr);
    }
}

}  // namespace ofxrender
