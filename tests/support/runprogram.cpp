#include "tests/support/runprogram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

// The loader splits LD_PRELOAD at spaces and colons, and reads "$ORIGIN", "$LIB" and "$PLATFORM"
// in it as its own, so that a library whose path holds one of these (a checkout at "a b" or
// "a$LIB") is preloaded through a link to it, made once, in a folder of this program's own under
// /tmp, whose path holds none (unlike a TempFolder's); the folder goes when the program ends.
class PreloadLinks {
public:
    std::string PathFor(const std::string& library)
    {
        if (library.find_first_of(" :$\t\n") == std::string::npos) return library;
        for (const auto& l : links)
            if (l.first == library) return l.second;
        if (folder.empty()) {
            char name[] = "/tmp/vorlane-preload.XXXXXX";
            if (!mkdtemp(name)) return library;  // the loader then says it cannot preload it
            chmod(name, 0755);                   // for a program run as another user too
            folder = name;
        }
        const std::string link = folder + "/preload-" + std::to_string(links.size()) + ".so";
        if (symlink(library.c_str(), link.c_str()) != 0) return library;
        links.emplace_back(library, link);
        return link;
    }
    ~PreloadLinks()
    {
        for (const auto& l : links) unlink(l.second.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }

private:
    std::string folder;
    std::vector<std::pair<std::string, std::string>> links;  // library, link
};

// This program's environment with the run's settings: each replaces a setting of its name, and a
// preload joins those already asked for. A sanitizer runtime that finds a library loaded before it
// is told to go on.
std::vector<std::string> Environment(const ProgramRun& run)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    auto set = [&](const std::string& setting, bool join) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        for (std::string& e : env)
            if (e.compare(0, name.size(), name) == 0) {
                e = join && e.size() > name.size() ? e + (name == "LD_PRELOAD=" ? ":" : ",") + setting.substr(name.size())
                                                   : setting;
                return;
            }
        env.push_back(setting);
    };
    for (const std::string& setting : run.env) set(setting, false);
    if (!run.preload.empty()) {
        static PreloadLinks links;
        set("LD_PRELOAD=" + links.PathFor(run.preload), true);
        set("ASAN_OPTIONS=verify_asan_link_order=0", true);
    }
    return env;
}

// In the child, between fork and exec: only calls that are safe there in a program with threads.
void Say(const char* what)
{
    char number[16];
    int n = sizeof number;
    number[--n] = '\n';
    for (int e = errno; e > 0 || n == (int)sizeof number - 1; e /= 10) number[--n] = (char)('0' + e % 10);
    (void)!write(2, what, strlen(what));
    (void)!write(2, number + n, sizeof number - (size_t)n);
}

// Kills `child` and returns its wait status, or -1.
int Kill(pid_t child)
{
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) != child)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run)
{
    ProgramResult result;
    if (run.argv.empty()) return result;
    std::vector<char*> argv;
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> env = Environment(run);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        // only calls that are safe between fork and exec in a program with threads
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (run.umask >= 0) ::umask((mode_t)run.umask);
        // a program a test ends with a signal leaves no core file behind
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (run.fileSizeLimit >= 0) {
            struct rlimit limit = {(rlim_t)run.fileSizeLimit, (rlim_t)run.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // every signal as a fresh shell leaves it, but those the run says it starts ignoring (as
        // nohup starts a program), whatever this program does with them
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action = {};
            bool ignored = signal == SIGXFSZ && run.ignoreFileSizeSignal;
            for (int s : run.ignoredSignals) ignored = ignored || s == signal;
            action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
            sigaction(signal, &action, nullptr);  // (fails for those that cannot be caught)
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (run.uid >= 0 || run.gid >= 0) {
            if (setgroups(run.groups.size(), run.groups.data()) != 0 ||
                (run.gid >= 0 && setgid((gid_t)run.gid) != 0) || (run.uid >= 0 && setuid((uid_t)run.uid) != 0)) {
                Say("cannot run as the user and group asked for: errno ");
                _exit(126);
            }
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    if (run.whenStarted) run.whenStarted(child);
    // Both pipes drained together, so that a child that fills one never waits on us, while it is
    // watched for stops and for its end: until it has ended and both pipes are closed.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open = 2;
    int status = 0;
    bool ended = false;
    auto until = std::chrono::steady_clock::now() + run.hangLimit;
    while (open > 0 || !ended) {
        if (!ended) {
            struct rusage usage = {};
            const pid_t w = wait4(child, &status, WNOHANG | WUNTRACED, &usage);
            if (w == child && WIFSTOPPED(status)) {
                ++result.stops;
                const auto stopped = std::chrono::steady_clock::now();
                if (run.whenStopped) run.whenStopped(child);
                until += std::chrono::steady_clock::now() - stopped;
                kill(child, SIGCONT);
                continue;
            }
            if (w == child) {
                ended = true;
                result.peakKilobytes = usage.ru_maxrss;
            }
            if (w < 0 && errno != EINTR) {
                status = -1;
                ended = true;
            }
            if (ended && open == 0) break;
        }
        if (std::chrono::steady_clock::now() > until) {
            // only a hang gets here: what it wrote so far is kept
            result.hung = true;
            if (!ended) status = Kill(child);
            break;
        }
        // a short wait while it runs, for a stop or its end to be seen soon
        const int ready = poll(fds, 2, ended ? 100 : 5);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, (size_t)n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    if (!ended && !result.hung) status = Kill(child);
    if (status >= 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (status >= 0 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
