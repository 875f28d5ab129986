/*
 * Starts the running test program again for a single test and collects a child's wait status under
 * a time limit. RunThisTestAgain builds the command line and environment, passes the role in an
 * environment variable that TestChildRole reads in the new process, and leaves the waiting to
 * AwaitChild, which polls until the child ends.
 */
#include "tests/support/childprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
const char kRoleVariable[] = "VORLANE_TEST_CHILD_ROLE";
}  // namespace

int AwaitChild(pid_t child, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) return status;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            // Reaps the killed child, so that no zombie is left behind; its status is dropped in
            // favour of -1.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool RunsUnderEmulator() { return VORLANE_TEST_EMULATOR[0] != 0; }

const char* TestChildRole() { return std::getenv(kRoleVariable); }

int RunThisTestAgain(const char* role)
{
    char exe[4096];
    // readlink adds no terminating zero, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return -1;
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string emulator = VORLANE_TEST_EMULATOR;
    std::vector<char*> argv;
    if (!emulator.empty()) argv.push_back(const_cast<char*>(emulator.c_str()));
    argv.push_back(exe);
    argv.push_back(const_cast<char*>(filter.c_str()));
    argv.push_back(nullptr);
    const std::string roleEntry = std::string(kRoleVariable) + "=" + role;
    std::vector<char*> env;
    // An inherited role is left out, so that the child finds just the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kRoleVariable, sizeof kRoleVariable - 1) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(roleEntry.c_str()));
    env.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    return AwaitChild(child);
}
