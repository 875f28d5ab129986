#include "testhost/ofxrender/outputplan.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "testhost/ofxrender/framepattern.h"

namespace ofxrender {

namespace {

// A path's folder ("." for a name alone) and its name in it.
void Split(const std::string& path, std::string* folder, std::string* name)
{
    const std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder == ".") return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The first part of `folder` that is there but is not a folder ("afile" of "afile/sub"); the
// folder itself when no part of it can be told to be one.
std::string FirstNotAFolder(const std::string& folder)
{
    struct stat st;
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return part;
    }
    return folder;
}

struct FolderFacts {
    struct stat st;
    long nameMax = NAME_MAX;
};

// Whether the user may replace (rename onto, or remove) the entry `entry` of the folder: in a
// sticky folder (/tmp, a shared 1777 or 3775 folder) only the entry's owner, the folder's owner
// and root may.
bool MayReplaceName(const FolderFacts& folder, const struct stat& entry)
{
    if (!(folder.st.st_mode & S_ISVTX)) return true;
    const uid_t me = geteuid();
    return me == 0 || me == entry.st_uid || me == folder.st.st_uid;
}

bool InGroup(gid_t group)
{
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups((std::size_t)count);
    const int n = getgroups(count, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[(std::size_t)i] == group) return true;
    return false;
}

// Extended attributes that a new file would not have: an ACL, capabilities, a user's own. The
// security label every file of an SELinux system carries is given to a new file too.
bool HasOwnAttributes(const std::string& file)
{
    char names[4096];
    const ssize_t n = llistxattr(file.c_str(), names, sizeof names);
    if (n < 0) return errno == ERANGE;  // more than fit is some; ENOTSUP: the file system keeps none
    for (const char* p = names; p < names + n; p += std::strlen(p) + 1)
        if (std::strcmp(p, "security.selinux") != 0) return true;
    return false;
}

// Plans files, each folder looked at once however many frames it holds.
class Planner {
public:
    bool Plan(const std::string& path, const std::string& note, OutputPlan* plan, std::string* error);

private:
    // The folder of a name given: there, a folder, and new files can be made in it.
    bool OwnFolder(const std::string& folder, const std::string& named, const std::string& note, FolderFacts* facts,
                   std::string* error);
    // The folder a link leads into, where the new file is made beside the one it replaces.
    bool LinkedFolder(const std::string& folder, const std::string& link, FolderFacts* facts, std::string* error);
    // A folder already found fit for new files, and one found so now (with its name limit).
    bool Known(const std::string& folder, FolderFacts* facts) const
    {
        const auto known = folders.find(folder);
        if (known == folders.end()) return false;
        *facts = known->second;
        return true;
    }
    void Keep(const std::string& folder, FolderFacts* facts)
    {
        const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
        facts->nameMax = nameMax > 0 ? nameMax : NAME_MAX;
        folders[folder] = *facts;
    }
    std::map<std::string, FolderFacts> folders;
};

bool Planner::OwnFolder(const std::string& folder, const std::string& named, const std::string& note,
                        FolderFacts* facts, std::string* error)
{
    if (Known(folder, facts)) return true;
    const bool found = stat(folder.c_str(), &facts->st) == 0;
    const int why = found ? 0 : errno;
    if (why == ENOENT) {
        *error = named + note + " does not exist";
        return false;
    }
    if (why == ENOTDIR || (found && !S_ISDIR(facts->st.st_mode))) {
        *error = FirstNotAFolder(folder) + note + " is not a folder";
        return false;
    }
    if (!found) {
        *error = "cannot use " + named + note + ": " + std::strerror(why);
        return false;
    }
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int denied = errno;
        *error = "cannot write in " + named + note + ": " + std::strerror(denied);
        return false;
    }
    Keep(folder, facts);
    return true;
}

bool Planner::LinkedFolder(const std::string& folder, const std::string& link, FolderFacts* facts,
                           std::string* error)
{
    if (Known(folder, facts)) return true;
    int why = 0;
    if (stat(folder.c_str(), &facts->st) != 0 || faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        why = errno;
    if (why != 0) {
        *error = "cannot write in the folder " + folder + " where " + link + " leads: " + std::strerror(why);
        return false;
    }
    Keep(folder, facts);
    return true;
}

// Follows the link `folder`/`name` (one that leads to something) to the entry that is no link:
// its folder, as a path from the link's, and its name there.
bool FollowLinks(std::string* folder, std::string* name, const std::string& link, std::string* error)
{
    int why = ELOOP;
    for (int hops = 0; hops < 40; ++hops) {
        const std::string at = Join(*folder, *name);
        struct stat st;
        if (lstat(at.c_str(), &st) != 0) {
            why = errno;
            break;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        char to[PATH_MAX + 1];
        const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
        if (n < 0) {
            why = errno;
            break;
        }
        std::string toFolder, toName;
        Split(std::string(to, (std::size_t)n), &toFolder, &toName);
        if (to[0] == '/')
            *folder = toFolder;
        else if (std::memchr(to, '/', (std::size_t)n))
            *folder = Join(*folder, toFolder);
        *name = toName;
    }
    *error = "cannot follow the link " + link + ": " + std::strerror(why);
    return false;
}

bool Planner::Plan(const std::string& path, const std::string& note, OutputPlan* plan, std::string* error)
{
    OutputPlan p;
    p.path = path;
    Split(path, &p.folder, &p.name);
    const std::string named = path.find('/') == std::string::npos ? "the current folder" : "the folder " + p.folder;
    FolderFacts folder;
    if (!OwnFolder(p.folder, named, note, &folder, error)) return false;
    if (path.size() >= PATH_MAX) {
        *error = path.substr(0, 64) + "... is a path of " + std::to_string(path.size()) +
                 " bytes, more than the system takes (at most " + std::to_string(PATH_MAX - 1) + ")";
        return false;
    }
    if ((long)p.name.size() > folder.nameMax) {
        *error = path + " has a name of " + std::to_string(p.name.size()) + " bytes, more than its folder takes (at most " +
                 std::to_string(folder.nameMax) + ")";
        return false;
    }
    auto take = [&](const FolderFacts& f) {
        p.folderDevice = f.st.st_dev;
        p.folderInode = f.st.st_ino;
        p.nameMax = f.nameMax;
    };
    take(folder);
    std::string file = Join(p.folder, p.name);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
        const int why = errno;
        if (why != ENOENT) {
            *error = "cannot use " + path + ": " + std::strerror(why);
            return false;
        }
        *plan = p;  // a new file
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat to;
        if (stat(file.c_str(), &to) != 0) {
            const int why = errno;
            // Only a link that leads nowhere is replaced: one that leads where the user may not
            // look could lead to a frame of theirs.
            if (why != ENOENT && why != ENOTDIR) {
                *error = "cannot follow the link " + path + ": " + std::strerror(why);
                return false;
            }
            if (!MayReplaceName(folder, st)) {
                *error = path + " is a link that leads nowhere, which only its owner may replace in " + named;
                return false;
            }
            *plan = p;  // replaced like a new file: the rename takes the link's place
            return true;
        }
        if (S_ISDIR(to.st_mode)) {
            *error = path + " is a folder";
            return false;
        }
        if (!S_ISREG(to.st_mode)) {
            p.way = WriteWay::Device;  // written through the link
            *plan = p;
            return true;
        }
        if (!FollowLinks(&p.folder, &p.name, path, error)) return false;
        if (!LinkedFolder(p.folder, path, &folder, error)) return false;
        take(folder);
        file = Join(p.folder, p.name);
        if (lstat(file.c_str(), &st) != 0) {
            const int why = errno;
            *error = "cannot follow the link " + path + ": " + std::strerror(why);
            return false;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + " is a folder";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        p.way = WriteWay::Device;
        *plan = p;
        return true;
    }
    if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        const int denied = errno;
        *error = "cannot write over " + path + ": " + std::strerror(denied);
        return false;
    }
    const uid_t me = geteuid();
    const gid_t newGroup = (folder.st.st_mode & S_ISGID) ? folder.st.st_gid : getegid();
    const bool ownerKept = me == 0 || (st.st_uid == me && (st.st_gid == newGroup || InGroup(st.st_gid)));
    const bool replace = MayReplaceName(folder, st) && st.st_nlink == 1 && ownerKept && !HasOwnAttributes(file);
    p.way = replace ? WriteWay::Replace : WriteWay::InPlace;
    p.fileDevice = st.st_dev;
    p.fileInode = st.st_ino;
    p.mode = st.st_mode & 07777;
    p.owner = st.st_uid;
    p.group = st.st_gid;
    p.restoreOwner = st.st_uid != me || st.st_gid != newGroup;
    *plan = p;
    return true;
}

}  // namespace

bool PlanOutput(const std::string& path, const std::string& frameNote, OutputPlan* plan, std::string* error)
{
    return Planner().Plan(path, frameNote, plan, error);
}

bool PlanAlone(const std::string& path, OutputPlan* plan, std::string* error)
{
    std::string why;
    if (PlanOutput(path, "", plan, &why)) return true;
    *error = "cannot write " + path + ": " + why;
    return false;
}

bool PlanOutputs(const std::string& pattern, int first, int last, std::vector<OutputPlan>* plans, std::string* error)
{
    // The frame is named where the folder changes with it.
    const std::size_t slash = pattern.rfind('/');
    bool perFrame = false;
    for (const FrameField& f : FrameFields(pattern)) perFrame = perFrame || (slash != std::string::npos && f.pos < slash);
    const std::string refused = "--output \"" + pattern + "\": ";
    Planner planner;
    // The file each frame comes to: an existing file by its inode, a new one by its folder's and
    // its name. A device is no file that frames overwrite: /dev/null takes them all.
    std::map<std::tuple<dev_t, ino_t, std::string>, std::pair<int, std::string>> written;
    plans->clear();
    plans->reserve((std::size_t)(last - first + 1));
    for (int t = first; t <= last; ++t) {
        const std::string path = ExpandPattern(pattern, t);
        OutputPlan plan;
        std::string why;
        if (!planner.Plan(path, perFrame ? " (frame " + std::to_string(t) + ")" : "", &plan, &why)) {
            *error = refused + why;
            return false;
        }
        if (plan.way != WriteWay::Device) {
            const auto key = plan.way == WriteWay::New
                                 ? std::make_tuple(plan.folderDevice, plan.folderInode, plan.name)
                                 : std::make_tuple(plan.fileDevice, plan.fileInode, std::string());
            const auto seen = written.emplace(key, std::make_pair(t, path));
            if (!seen.second) {
                const auto& earlier = seen.first->second;
                *error = refused + "frame " + std::to_string(t) + " would overwrite frame " +
                         std::to_string(earlier.first) + ": " + earlier.second + " and " + path + " are one file";
                return false;
            }
        }
        plans->push_back(std::move(plan));
    }
    return true;
}

}  // namespace ofxrender
