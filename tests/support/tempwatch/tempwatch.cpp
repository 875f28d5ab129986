// tempwatch PROGRAM [ARGS...]: runs a GoogleTest program twice with a temporary directory of its
// own (TEST_TMPDIR and TMPDIR), watching what is made directly in that directory and in the shared
// /tmp, and fails unless
//   - the program passes both times and runs at least one test each time (its GoogleTest summary
//     says how many: a filter that matches nothing, or a program that never reaches its tests,
//     would otherwise pass having checked nothing),
//   - everything it made in its own directory is a folder (the files of a test belong in a
//     folder of its own),
//   - no name made in its own directory by the first run is made there again by the second,
//   - no name made in /tmp during the first run is made there again during the second, and
//   - nothing is left in its own directory after either run.
// A name made again by the next run is a fixed one, which two runs at once (two users', or two
// configurations') would share, whether or not each removes it again. Other processes make names
// in /tmp at the same time (ctest runs tests in parallel), but theirs come from mkstemp and
// mkdtemp and never repeat: only a name made in both runs counts. A fixed name that the first run
// leaves in /tmp and the second only writes over is not made again, and goes unseen.
// The program's standard output passes through unchanged (the summary is read on the way); a
// program under an emulator is given as the emulator and its arguments (qemu-i386 PROGRAM ...).
// The own directory is made in the current one (ctest's: the build tree) and removed at the end.
// Its name holds a space, a quote, a "$", a printf field, brackets, a "=" and a letter beyond
// ASCII, as a checkout's path may: a test that builds a path from TEST_TMPDIR meets them there.
// TEMPWATCH_SHARED_DIR, when set and not empty, names the folder watched in place of /tmp. It is
// there for tempwatch's own test only: that test's stand-in programs make fixed names on purpose,
// which in the real /tmp would fail every other watched program running at the same time.
// Folders are read through the large-file interface: a 32-bit tempwatch under user-mode emulation
// runs on a 64-bit kernel, whose directory offsets the 32-bit readdir refuses (EOVERFLOW), and
// would list no leftover.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace
{

// The shared folder watched: /tmp, or TEMPWATCH_SHARED_DIR (see above).
std::string sharedTmp = "/tmp";

struct Made {
    std::string name;
    bool folder;
};

// What one run made and printed.
struct Run {
    int status = -1;               // wait status; -1 when it could not be started
    bool complete = true;          // false when the event queue overflowed and some were lost
    std::vector<Made> own;         // made directly in the own directory, in order
    std::set<std::string> shared;  // made directly in /tmp (by any process) while it ran
    std::string output;            // its standard output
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

// The end of a child is told through this pipe, so that one poll waits for output, events and
// the end alike.
int childEnded[2] = {-1, -1};

void OnChild(int)
{
    const int saved = errno;
    const char byte = 0;
    (void)!write(childEnded[1], &byte, 1);  // a full pipe has told it already
    errno = saved;
}

// Reads what is queued; false when the queue overflowed.
bool DrainEvents(int fd, int ownWatch, int sharedWatch, Run* run)
{
    alignas(struct inotify_event) char buf[65536];
    bool complete = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return complete;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (e->mask & IN_Q_OVERFLOW) complete = false;
            if (e->len > 0 && e->wd == ownWatch) run->own.push_back({e->name, (e->mask & IN_ISDIR) != 0});
            if (e->len > 0 && e->wd == sharedWatch) run->shared.insert(e->name);
            at += (ssize_t)(sizeof(struct inotify_event) + e->len);
        }
    }
}

// Passes on what the program wrote to its standard output, keeping a copy; false at its end.
bool Relay(int fd, std::string* output)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        std::fwrite(buf, 1, (size_t)n, stdout);
        std::fflush(stdout);
        output->append(buf, (size_t)n);
    }
}

// Runs the command with the temporary directory `dir`, following what is made in it and in /tmp
// until the command ends.
Run RunWatched(char** command, const std::string& dir, std::string* problem)
{
    Run run;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        *problem = std::string("cannot watch directories: ") + std::strerror(errno);
        return run;
    }
    const int ownWatch = inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
    const int sharedWatch = inotify_add_watch(fd, sharedTmp.c_str(), IN_CREATE | IN_MOVED_TO);
    int out[2] = {-1, -1};
    if (ownWatch < 0 || sharedWatch < 0 || pipe2(out, O_CLOEXEC) != 0) {
        *problem = std::string("cannot watch ") + (ownWatch < 0 ? dir : sharedTmp) + ": " + std::strerror(errno);
        close(fd);
        return run;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);  // the program's end stays blocking

    std::vector<std::string> own = {"TEST_TMPDIR=" + dir, "TMPDIR=" + dir};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TEST_TMPDIR=", 12) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    for (std::string& e : own) env.push_back(&e[0]);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = -1;
    const int started = posix_spawnp(&child, command[0], &actions, nullptr, command, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (started != 0) {
        *problem = std::string("cannot start ") + command[0] + ": " + std::strerror(started);
        close(out[0]);
        close(fd);
        return run;
    }

    bool outputOpen = true;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) {
            run.status = status;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        struct pollfd fds[3] = {{childEnded[0], POLLIN, 0}, {fd, POLLIN, 0}, {outputOpen ? out[0] : -1, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char bytes[64];
            while (read(childEnded[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (!DrainEvents(fd, ownWatch, sharedWatch, &run)) run.complete = false;
        if (outputOpen) outputOpen = Relay(out[0], &run.output);
    }
    // Everything the program did is queued by now; what a process it left running still writes
    // is not waited for.
    if (!DrainEvents(fd, ownWatch, sharedWatch, &run)) run.complete = false;
    if (outputOpen) Relay(out[0], &run.output);
    close(out[0]);
    close(fd);
    return run;
}

// The number of tests the last GoogleTest summary line ("[==========] 12 tests from 3 test suites
// ran.") says ran, or -1 when there is none. The last is the program's own: a copy of it that a
// test starts to run one test prints its summary before the program ends.
long TestsRun(const std::string& output)
{
    std::string text;  // colour sequences (GTEST_COLOR=yes) left out
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
            i += 2;
            while (i < output.size() && !(output[i] >= '@' && output[i] <= '~')) ++i;
            continue;
        }
        text += output[i];
    }
    long tests = -1;
    const std::string mark = "[==========] ";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, mark.size(), mark) != 0 || line.find(" ran.") == std::string::npos) continue;
        char* after = nullptr;
        const long n = std::strtol(line.c_str() + mark.size(), &after, 10);
        if (after != line.c_str() + mark.size() && std::strncmp(after, " test", 5) == 0) tests = n;
    }
    return tests;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tempwatch PROGRAM [ARGS...]\n");
        return 2;
    }
    if (const char* shared = std::getenv("TEMPWATCH_SHARED_DIR"))
        if (*shared) sharedTmp = shared;
    std::string program = argv[1];
    for (int i = 2; i < argc; ++i) program += std::string(" ") + argv[i];
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 2;
    std::string pattern = std::string(cwd) + "/tempwatch '$%d[1]=é.XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::fprintf(stderr, "tempwatch: cannot make %s: %s\n", pattern.c_str(), std::strerror(errno));
        return 2;
    }
    const std::string dir = pattern;
    if (pipe2(childEnded, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction onChild = {};
    onChild.sa_handler = OnChild;
    onChild.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&onChild.sa_mask);
    sigaction(SIGCHLD, &onChild, nullptr);

    int failures = 0;
    auto fail = [&](const std::string& why) {
        std::fflush(stdout);
        std::fprintf(stderr, "tempwatch: %s\n", why.c_str());
        ++failures;
    };

    std::set<std::string> earlierOwn, earlierShared;
    for (int n = 1; n <= 2; ++n) {
        std::string problem;
        const Run run = RunWatched(argv + 1, dir, &problem);
        if (!problem.empty()) {
            fail(problem);
            break;
        }
        const std::string prefix = "run " + std::to_string(n) + ": ";
        if (run.status != 0) fail(prefix + program + " did not pass (wait status " + std::to_string(run.status) + ")");
        const long tests = TestsRun(run.output);
        if (tests < 0) fail(prefix + program + " printed no GoogleTest summary: it ran no test");
        if (tests == 0) fail(prefix + program + " ran no test");
        if (!run.complete)
            fail(prefix + "more was made than the watch could follow (in " + dir + " or " + sharedTmp + ")");
        std::set<std::string> names;
        for (const Made& m : run.own) {
            if (!names.insert(m.name).second) continue;  // each name is reported once
            const std::string path = dir + "/" + m.name;
            if (!m.folder) fail(prefix + "the file " + path + " was made in the temporary directory itself");
            if (earlierOwn.count(m.name))
                fail(prefix + path + " was made in the temporary directory by the first run as well");
        }
        for (const std::string& name : run.shared)
            if (earlierShared.count(name))
                fail(prefix + sharedTmp + "/" + name + " was made in " + sharedTmp +
                     " during the first run as well: a fixed name (made by this program, or by another process"
                     " running at the same time)");
        for (const std::string& left : Entries(dir)) fail(prefix + dir + "/" + left + " was left behind");
        const std::string ran = tests < 0 ? "none" : std::to_string(tests);
        std::printf("tempwatch: run %d: tests run: %s; names made: %zu in the temporary directory, %zu in %s\n", n,
                    ran.c_str(), names.size(), run.shared.size(), sharedTmp.c_str());
        std::fflush(stdout);
        earlierOwn.insert(names.begin(), names.end());
        earlierShared.insert(run.shared.begin(), run.shared.end());
        nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        if (n == 1 && mkdir(dir.c_str(), 0700) != 0) {
            fail("cannot make the directory again");
            break;
        }
    }
    rmdir(dir.c_str());
    return failures == 0 ? 0 : 1;
}
