#include "tests/support/tempfolder.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {
// A folder a test made read-only (to see a refusal) is opened up again first, so that what is in
// it can go too.
int OpenUp(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// Six letters or digits no other folder is likely to take: from the system's random source, or
// where it has none from the process, the clock and a count.
std::string UniquePart()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> count{0};
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != (ssize_t)sizeof bits) {
        bits = (uint64_t)getpid() * 0x9E3779B97F4A7C15ull ^
               (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count() ^ (++count << 40);
    }
    std::string part;
    for (int i = 0; i < 6; ++i, bits /= 62) part += kLetters[bits % 62];
    return part;
}
}  // namespace

TempFolder::TempFolder() : TempFolder(::testing::TempDir()) {}

TempFolder::TempFolder(const std::string& within)
{
    std::string base = within;
    if (!base.empty() && base.back() != '/') base += '/';
    // What a user's path may hold, and a test could take for something else: a space, a quote, a
    // "$", a printf field, brackets, a "=" (a shell or make setting) and a letter beyond ASCII. It
    // ends in "IN", as a test's placeholder for its folder ("IN/") does. Unlike mkdtemp's, the
    // unique part is not last; it is taken as mkdtemp takes it, by a mkdir that fails where the
    // name is there already.
    const std::string marks = " '$%d[1]=éIN";
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string name = base + "vorlane-" + UniquePart() + marks;
        if (mkdir(name.c_str(), 0700) == 0) {
            path = name + "/";
            return;
        }
        if (errno != EEXIST)
            throw std::runtime_error("cannot make a test folder " + name + ": " + std::strerror(errno));
    }
    throw std::runtime_error("cannot make a test folder in " + base + ": every name tried was taken");
}

TempFolder::~TempFolder()
{
    // Not following links: a link the test made is removed, never what it points to.
    nftw(path.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}
