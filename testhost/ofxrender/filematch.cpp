#include "testhost/ofxrender/filematch.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ofxrender
{

namespace
{

using Attributes = std::map<std::string, std::string>;  // name -> value

// Asks `get` for what fits in `size` bytes (size 0: how many there are) until it fits: a list or
// a value may grow between the question and the answer. False with errno set on a failure.
template <typename Get>
bool ReadGrowing(Get get, std::string* out)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0) return false;
        std::vector<char> buffer((std::size_t)needed + 1);
        const ssize_t n = get(buffer.data(), buffer.size());
        if (n >= 0) {
            out->assign(buffer.data(), (std::size_t)n);
            return true;
        }
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

// Every extended attribute of the open file `fd`: false where they cannot all be read. A file
// system that keeps none has none.
bool ReadAttributes(int fd, Attributes* all)
{
    all->clear();
    std::string names;
    if (!ReadGrowing([fd](char* b, std::size_t n) { return flistxattr(fd, b, n); }, &names)) return errno == ENOTSUP;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::string value;
        if (ReadGrowing([&](char* b, std::size_t n) { return fgetxattr(fd, name.c_str(), b, n); }, &value))
            (*all)[name] = value;
        else if (errno != ENODATA)  // removed since the list was read: not there
            return false;
    }
    return true;
}

bool SameOwnerAndMode(const struct stat& a, const struct stat& b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

}  // namespace

bool MadeToMatch(int fresh, int old, const struct stat& was)
{
    struct stat now;
    if (fstat(fresh, &now) != 0) return false;
    // The owner first: a change of owner clears the set-ID bits and file capabilities, which the
    // mode and the attributes then put back.
    if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) && fchown(fresh, was.st_uid, was.st_gid) != 0)
        return false;
    if (fchmod(fresh, was.st_mode & 07777) != 0) return false;
    Attributes wanted, had;
    if (!ReadAttributes(old, &wanted) || !ReadAttributes(fresh, &had)) return false;
    // Set after the mode: an ACL sets the group bits of the mode to its mask, as it does on the
    // old file. Whatever the system refuses shows in the comparison.
    for (const auto& a : wanted) {
        const auto there = had.find(a.first);
        if (there == had.end() || there->second != a.second)
            fsetxattr(fresh, a.first.c_str(), a.second.data(), a.second.size(), 0);
    }
    for (const auto& a : had)
        if (!wanted.count(a.first)) fremovexattr(fresh, a.first.c_str());
    Attributes got;
    return fstat(fresh, &now) == 0 && SameOwnerAndMode(now, was) && ReadAttributes(fresh, &got) && got == wanted;
}

}  // namespace ofxrender
