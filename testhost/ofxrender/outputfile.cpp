#include "testhost/ofxrender/outputfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ofxrender {

namespace {

// The hidden file being written, for the signal handlers to remove (a program that installs them
// writes one file at a time): its folder, open, and its name there.
volatile sig_atomic_t partialFolder = -1;
char partialName[NAME_MAX + 1];

void Track(int folder, const std::string& name)
{
    partialFolder = -1;
    if (name.size() >= sizeof partialName) return;
    std::memcpy(partialName, name.c_str(), name.size() + 1);
    partialFolder = folder;
}

void Untrack() { partialFolder = -1; }

void RemovePartialAndEnd(int signal)
{
    const int folder = partialFolder;
    if (folder >= 0) unlinkat(folder, partialName, 0);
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

// A hidden name beside `name` for the bytes on their way to it, of this process and no other,
// within the folder's name limit.
std::string PartialName(const std::string& name, long nameMax)
{
    static unsigned counter = 0;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".partial-%ld-%u", (long)getpid(), counter++);
    const long room = std::min<long>(nameMax, NAME_MAX) - 1 - (long)std::strlen(suffix);
    // short enough whatever the name, and recognisably the frame's
    return "." + name.substr(0, (std::size_t)std::max<long>(0, std::min<long>(room, 160))) + suffix;
}

// Where /proc names the open file `fd`.
std::string ProcName(int fd)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return self;
}

// A file beside the plan's name for the new bytes, that no other process writes: unnamed where the
// file system makes one and /proc can name it once complete, else under a hidden name (`hidden`,
// watched by the signal handlers). -1 with errno set when neither can be made.
int CreateBeside(int folder, const OutputPlan& plan, mode_t mode, std::string* hidden)
{
    hidden->clear();
    int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        char to[16];
        if (readlink(ProcName(fd).c_str(), to, sizeof to) >= 0) return fd;
        close(fd);  // no /proc to name it through once complete: named from the start
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        *hidden = PartialName(plan.name, plan.nameMax);
        Track(folder, *hidden);
        fd = openat(folder, hidden->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int why = errno;
        Untrack();
        hidden->clear();
        if (why != EEXIST) {
            errno = why;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the complete unnamed file `fd` a hidden name beside the plan's name.
bool NameUnnamed(int fd, int folder, const OutputPlan& plan, std::string* hidden)
{
    const std::string self = ProcName(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *hidden = PartialName(plan.name, plan.nameMax);
        Track(folder, *hidden);
        if (linkat(AT_FDCWD, self.c_str(), folder, hidden->c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        const int why = errno;
        Untrack();
        hidden->clear();
        if (why != EEXIST) {
            errno = why;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

class Writer {
public:
    Writer(const OutputPlan& plan, int folder, const void* data, std::size_t size, std::string* error)
        : plan(plan), folder(folder), bytes(static_cast<const char*>(data)), size(size), error(error)
    {
    }

    bool Fail(int why, const char* then = "")
    {
        *error = "cannot write " + plan.path + ": " + std::strerror(why) + then;
        return false;
    }

    // Into the file there, as it is: a device, or a file written in place.
    bool WriteThrough(bool inPlace)
    {
        const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (inPlace ? O_NOFOLLOW : 0);
        const int fd = openat(folder, plan.name.c_str(), flags);
        if (fd < 0) return Fail(errno);
        int failure = 0;
        WriteAll(fd, bytes, size, &failure);
        // a full or failing disk, or a network file system, may answer only here
        if (close(fd) != 0 && failure == 0) failure = errno;
        if (failure == 0) return true;
        return Fail(failure, inPlace ? " (it was being written in place, and is now incomplete)" : "");
    }

    // Whole beside the name, then renamed onto it.
    bool WriteBeside()
    {
        const bool replacing = plan.way == WriteWay::Replace;
        // Open to its owner alone (or narrower, where the file replaced is) until the bytes are in.
        const mode_t createMode = replacing ? (plan.mode & 0600) : 0666;
        std::string hidden;
        const int fd = CreateBeside(folder, plan, createMode, &hidden);
        if (fd < 0) return Fail(errno);
        auto discard = [&] {
            close(fd);
            if (!hidden.empty()) unlinkat(folder, hidden.c_str(), 0);
            Untrack();
        };
        // The owner and group first: a change of owner clears the set-ID bits, which the mode
        // below puts back.
        if (replacing && plan.restoreOwner && fchown(fd, plan.owner, plan.group) != 0) {
            // The system will not give them back (root on a network file system that maps root to
            // nobody): the file is written in place, which keeps them, and nothing went beside it.
            discard();
            return WriteThrough(true);
        }
        int failure = 0;
        if (!WriteAll(fd, bytes, size, &failure) || (replacing && fchmod(fd, plan.mode) != 0)) {
            if (failure == 0) failure = errno;
            discard();
            const bool noRoom = replacing && (failure == ENOSPC || failure == EDQUOT);
            return Fail(failure, noRoom ? " (no room for the new frame beside the one it replaces, which is kept)" : "");
        }
        if (hidden.empty() && !NameUnnamed(fd, folder, plan, &hidden)) {
            failure = errno;
            discard();
            return Fail(failure);
        }
        if (close(fd) != 0) failure = errno;
        if (failure == 0 && renameat(folder, hidden.c_str(), folder, plan.name.c_str()) != 0) failure = errno;
        if (failure != 0) unlinkat(folder, hidden.c_str(), 0);
        Untrack();
        return failure == 0 || Fail(failure);
    }

private:
    const OutputPlan& plan;
    const int folder;
    const char* bytes;
    const std::size_t size;
    std::string* error;
};

}  // namespace

bool WriteWholeFile(const OutputPlan& plan, const void* data, std::size_t size, std::string* error)
{
    const int folder = open(plan.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    Writer writer(plan, folder, data, size, error);
    if (folder < 0) return writer.Fail(errno);
    struct stat st;
    bool written = false;
    if (fstat(folder, &st) != 0) {
        writer.Fail(errno);
    } else if (st.st_dev != plan.folderDevice || st.st_ino != plan.folderInode) {
        // written as planned, or not at all
        *error = "cannot write " + plan.path + ": its folder " + plan.folder + " is not the one it was when planned";
    } else if (plan.way == WriteWay::Device || plan.way == WriteWay::InPlace) {
        written = writer.WriteThrough(plan.way == WriteWay::InPlace);
    } else {
        written = writer.WriteBeside();
    }
    close(folder);
    return written;
}

void HandleSignalsWhileWriting()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction now;
        // a signal the program was started to ignore (nohup's SIGHUP) stays ignored
        if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction on = {};
        on.sa_handler = RemovePartialAndEnd;
        sigemptyset(&on.sa_mask);
        on.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &on, nullptr);
    }
    // Beyond the file-size limit a write then fails, and says so, instead of ending the program.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace ofxrender
