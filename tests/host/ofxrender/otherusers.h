#pragma once
// ofxrender run as users other than the test's, for what only such users meet: folders and files
// they may not write, and folders a team shares. Run as root, the tests switch to users with no
// rights of their own (uid 65534 and, where two are needed, 65533); run as another user, the one
// user is the test's own. The programs and the folders such a user works in are where that user
// can reach them: the build's own, or copies beside the folders.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace otherusers
{

struct User {
    long long uid = -1, gid = -1;  // -1: the test's own
    std::vector<gid_t> groups;
};

// What those users run, and where their folders go.
struct Setting {
    std::string ofxrender, vectorsBundle, writeShim;
    std::string base;  // for TempFolder(base): every user can reach what is made there
    User first, second;
    bool twoUsers = false;  // false unless run as root
};

// The setting, or null with the reason in `why` (root may not switch users here).
const Setting* Users(std::string* why);

// Runs ofxrender as `user` with `args`.
ProgramResult RunAs(const User& user, const std::vector<std::string>& args, ProgramRun run = {});

// A folder of a test's own that every user can reach (made in the setting's base, open to all).
std::unique_ptr<TempFolder> SharedFolder(const Setting& setting);

// Makes `path` belong to `user` (as root; the test's own user owns it already).
void Own(const std::string& path, const User& user);

}  // namespace otherusers
