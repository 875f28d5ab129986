#pragma once
// Child processes in tests: waiting for one without hanging the test, and running the current
// test again as a fresh copy of the program (what GoogleTest's "threadsafe" death tests do, but
// also under the emulator that runs the 32-bit build, and with the child's part chosen by the test).
#include <sys/types.h>

#include <chrono>

// Waits for `child` and returns its wait status (0: it exited with code 0); a child that has not ended after a limit far
// beyond any real run (only a hang gets there) is killed, and -1 is returned. A process that waits for a child of its
// own while its parent waits for it gives its child a shorter limit, so that a hang is reported from the bottom up.
int AwaitChild(pid_t child, std::chrono::seconds limit = std::chrono::minutes(3));

// True in a build whose tests run under an emulator (the 32-bit build under qemu-i386).
bool RunsUnderEmulator();

// The role this process was started in by RunThisTestAgain, or null in a process started as usual.
const char* TestChildRole();

// Starts this program again (through the build's emulator, if it has one) to run only the current
// test, with TestChildRole() returning `role` there, and returns its wait status as AwaitChild does
// (-1 also when it cannot be started). The new process shares no thread, lock or handle with this one.
int RunThisTestAgain(const char* role);
