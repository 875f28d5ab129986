#include "tests/support/tempfolder.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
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
}  // namespace

TempFolder::TempFolder() : TempFolder(::testing::TempDir()) {}

TempFolder::TempFolder(const std::string& within)
{
    std::string base = within;
    if (!base.empty() && base.back() != '/') base += '/';
    const std::string pattern = base + "vorlane-test.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot make a test folder " + pattern + ": " + std::strerror(errno));
    path = std::string(name.data()) + "/";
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
