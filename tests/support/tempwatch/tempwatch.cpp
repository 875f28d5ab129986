// tempwatch PROGRAM [ARGS...]: runs a test program twice with a temporary directory of its own
// (TEST_TMPDIR and TMPDIR), watching what is made directly in it, and fails unless
//   - the program passes both times,
//   - everything it made there is a folder (the files of a test belong in a folder of its own),
//   - no name made in the first run is made again in the second (a fixed name would be shared by
//     two runs at once, two users' or two configurations'), and
//   - nothing is left there after either run.
// The directory is made in the current one (ctest's: the build tree) and removed at the end.
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Made {
    std::string name;
    bool folder;
};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs the command with the temporary directory `dir`; its wait status, or -1 when it cannot start.
int RunWith(char** command, const std::string& dir)
{
    std::vector<std::string> own = {"TEST_TMPDIR=" + dir, "TMPDIR=" + dir};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TEST_TMPDIR=", 12) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    for (std::string& e : own) env.push_back(&e[0]);
    env.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, env.data()) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// What was made directly in the watched directory, from the events queued so far; false when
// the queue overflowed (and some were lost).
bool Drain(int fd, std::vector<Made>* made)
{
    alignas(struct inotify_event) char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (e->mask & IN_Q_OVERFLOW) return false;
            if (e->len > 0) made->push_back({e->name, (e->mask & IN_ISDIR) != 0});
            at += (ssize_t)(sizeof(struct inotify_event) + e->len);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tempwatch PROGRAM [ARGS...]\n");
        return 2;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 2;
    std::string pattern = std::string(cwd) + "/tempwatch.XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::fprintf(stderr, "tempwatch: cannot make %s: %s\n", pattern.c_str(), std::strerror(errno));
        return 2;
    }
    const std::string dir = pattern;
    int failures = 0;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "tempwatch: %s\n", why.c_str());
        ++failures;
    };

    std::set<std::string> earlier;
    for (int run = 1; run <= 2; ++run) {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            fail(std::string("cannot watch the directory: ") + std::strerror(errno));
            break;
        }
        const int status = RunWith(argv + 1, dir);
        std::vector<Made> made;
        const bool complete = Drain(fd, &made);
        close(fd);
        const std::string prefix = "run " + std::to_string(run) + ": ";
        if (status != 0) fail(prefix + argv[1] + " did not pass (wait status " + std::to_string(status) + ")");
        if (!complete) fail(prefix + "too much was made to follow");
        std::set<std::string> names;
        for (const Made& m : made) {
            if (!names.insert(m.name).second) continue;  // each name is reported once
            if (!m.folder) fail(prefix + "the file " + m.name + " was made in the temporary directory itself");
            if (earlier.count(m.name)) fail(prefix + m.name + " was made by the first run as well");
        }
        for (const std::string& left : Entries(dir)) fail(prefix + left + " was left behind");
        std::printf("run %d: %zu names made\n", run, names.size());
        earlier.insert(names.begin(), names.end());
        nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        if (run == 1 && mkdir(dir.c_str(), 0700) != 0) {
            fail("cannot make the directory again");
            break;
        }
    }
    rmdir(dir.c_str());
    return failures == 0 ? 0 : 1;
}
