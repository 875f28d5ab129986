#include "testhost/ofxrender/outputplan.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "testhost/ofxrender/framepattern.h"
#include "testhost/ofxrender/text.h"
#include "testhost/ofxrender/writable.h"

namespace ofxrender
{

namespace
{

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

// How a folder holding frames was found, looked at once however many frames it holds.
struct FolderFacts {
    FolderState state;
    EntryId id;
    long nameMax = NAME_MAX;
    // an append-only folder takes a new frame whole only as a file with no name until complete
    bool makesUnnamed = false;
};

// Why no new frame can be made in the folder (empty where one can), after "cannot write in".
std::string WhyNoNewFrames(const FolderFacts& folder)
{
    if (!folder.state.noNewFiles.empty()) return folder.state.noNewFiles;
    if (folder.state.appendOnly && !folder.makesUnnamed)
        return "it is append-only (chattr +a), and makes no unnamed file (O_TMPFILE) to put a new frame there whole";
    return "";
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
        SplitPath(std::string(to, (std::size_t)n), &toFolder, &toName);
        if (to[0] == '/')
            *folder = toFolder;
        else if (std::memchr(to, '/', (std::size_t)n))
            *folder = Join(*folder, toFolder);
        *name = toName;
    }
    *error = Cannot("follow the link " + link, std::strerror(why));
    return false;
}

// Plans files, each folder looked at once however many frames it holds.
class Planner
{
public:
    bool Plan(const std::string& path, const std::string& note, OutputPlan* plan, std::string* error);

private:
    // A folder the frame's file is in: there, and a folder. `named` is how a reason names it.
    bool Folder(const std::string& folder, const std::string& named, const std::string& note, FolderFacts* facts,
                std::string* error);
    // A name given that is a link: the file it leads to, or the link itself where it leads nowhere.
    bool PlanLink(OutputPlan* plan, const FolderFacts& folder, const struct stat& link, const std::string& named,
                  std::string* error);
    // What stands at the file's name (no link): a file, a device or a pipe.
    bool PlanEntry(OutputPlan* plan, const FolderFacts& folder, const struct stat& st, std::string* error);
    std::map<std::string, FolderFacts> folders;
};

bool Planner::Folder(const std::string& folder, const std::string& named, const std::string& note, FolderFacts* facts,
                     std::string* error)
{
    const auto known = folders.find(folder);
    if (known != folders.end()) {
        *facts = known->second;
        return true;
    }
    struct stat st;
    const bool found = stat(folder.c_str(), &st) == 0;
    const int why = found ? 0 : errno;
    if (why == ENOENT) {
        *error = named + note + " does not exist";
        return false;
    }
    if (why == ENOTDIR || (found && !S_ISDIR(st.st_mode))) {
        *error = FirstNotAFolder(folder) + note + " is not a folder";
        return false;
    }
    if (!found) {
        *error = Cannot("use " + named + note, std::strerror(why));
        return false;
    }
    if (!EntryIdAt(AT_FDCWD, folder, &facts->id, true) || !LookAtFolder(AT_FDCWD, folder, &facts->state)) {
        const int lost = errno;
        *error = Cannot("use " + named + note, std::strerror(lost));
        return false;
    }
    facts->makesUnnamed = facts->state.appendOnly && MakesUnnamedFiles(AT_FDCWD, folder);
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    facts->nameMax = nameMax > 0 ? nameMax : NAME_MAX;
    folders[folder] = *facts;
    return true;
}

// The entry at its name in `folder`: what stands there (nothing where `exists` is false).
bool Take(PlannedEntry* entry, const FolderFacts& folder, bool exists, const std::string& path, std::string* error)
{
    entry->folderId = folder.id;
    entry->exists = exists;
    if (!exists || EntryIdAt(AT_FDCWD, Join(entry->folder, entry->name), &entry->id)) return true;
    const int why = errno;
    *error = Cannot("use " + path, std::strerror(why));
    return false;
}

bool Planner::PlanLink(OutputPlan* p, const FolderFacts& folder, const struct stat& link, const std::string& named,
                       std::string* error)
{
    const std::string file = Join(p->file.folder, p->file.name);
    struct stat to;
    if (stat(file.c_str(), &to) != 0) {
        const int why = errno;
        // Only a link that leads nowhere is replaced: one that leads where the user may not
        // look could lead to a frame of theirs.
        if (why != ENOENT && why != ENOTDIR) {
            *error = Cannot("follow the link " + p->path, std::strerror(why));
            return false;
        }
        if (!MayReplaceName(folder.state, link)) {
            *error = p->path + " is a link that leads nowhere, which only its owner may replace in " + named;
            return false;
        }
        if (!folder.state.noNewFiles.empty()) {
            *error = Cannot("write in " + named, folder.state.noNewFiles);
            return false;
        }
        if (folder.state.appendOnly) {
            *error = p->path + " is a link that leads nowhere, which its folder keeps: " + named +
                     " is append-only (chattr +a)";
            return false;
        }
        p->way = WriteWay::ReplaceDanglingLink;
        return true;
    }
    p->throughLink = true;
    p->link = p->file;
    if (!FollowLinks(&p->file.folder, &p->file.name, p->path, error)) return false;
    FolderFacts linked;
    if (!Folder(p->file.folder, "the folder " + p->file.folder + " where " + p->path + " leads", "", &linked, error))
        return false;
    struct stat st;
    if (lstat(Join(p->file.folder, p->file.name).c_str(), &st) != 0) {
        const int why = errno;
        *error = Cannot("follow the link " + p->path, std::strerror(why));
        return false;
    }
    return Take(&p->file, linked, true, p->path, error) && PlanEntry(p, linked, st, error);
}

bool Planner::PlanEntry(OutputPlan* p, const FolderFacts& folder, const struct stat& st, std::string* error)
{
    p->nameMax = folder.nameMax;
    const std::string file = Join(p->file.folder, p->file.name);
    if (S_ISDIR(st.st_mode)) {
        *error = p->path + " is a folder";
        return false;
    }
    // (which no open reaches: it would pass every check and fail once the frame is rendered)
    if (S_ISSOCK(st.st_mode)) {
        *error = p->path + " is a socket";
        return false;
    }
    const bool device = !S_ISREG(st.st_mode);
    // Replaced only where nothing a user sees of the file changes but its bytes (the write
    // compares the two files before it renames); in place where the name may not be replaced,
    // other links would keep the old frame, or no new file can be made beside it or renamed
    // onto it (writable.h).
    const bool replace = Replaceable(folder.state, st);
    const std::string why = WhyNotWritable(AT_FDCWD, file, replace);
    if (!why.empty()) {
        *error = Cannot((device ? "write to " : "write over ") + p->path, why);
        return false;
    }
    p->way = device ? WriteWay::Device : replace ? WriteWay::Replace : WriteWay::InPlace;
    return true;
}

bool Planner::Plan(const std::string& path, const std::string& note, OutputPlan* plan, std::string* error)
{
    OutputPlan p;
    p.path = path;
    SplitPath(path, &p.file.folder, &p.file.name);
    const std::string named =
        path.find('/') == std::string::npos ? "the current folder" : "the folder " + p.file.folder;
    FolderFacts folder;
    if (!Folder(p.file.folder, named, note, &folder, error)) return false;
    if (path.size() >= PATH_MAX) {
        *error = path.substr(0, 64) + "... is a path of " + std::to_string(path.size()) +
                 " bytes, more than the system takes (at most " + std::to_string(PATH_MAX - 1) + ")";
        return false;
    }
    if ((long)p.file.name.size() > folder.nameMax) {
        *error = path + " has a name of " + std::to_string(p.file.name.size()) +
                 " bytes, more than its folder takes (at most " + std::to_string(folder.nameMax) + ")";
        return false;
    }
    p.nameMax = folder.nameMax;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const int why = errno;
        if (why != ENOENT) {
            *error = Cannot("use " + path, std::strerror(why));
            return false;
        }
        const std::string noNew = WhyNoNewFrames(folder);
        if (!noNew.empty()) {
            *error = Cannot("write in " + named + note, noNew);
            return false;
        }
        Take(&p.file, folder, false, path, error);
        *plan = p;  // a new file
        return true;
    }
    if (!Take(&p.file, folder, true, path, error)) return false;
    const bool planned =
        S_ISLNK(st.st_mode) ? PlanLink(&p, folder, st, named, error) : PlanEntry(&p, folder, st, error);
    if (planned) *plan = p;
    return planned;
}

}  // namespace

void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    const std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool PlanOutput(const std::string& path, const std::string& frameNote, OutputPlan* plan, std::string* error)
{
    return Planner().Plan(path, frameNote, plan, error);
}

bool PlanAlone(const std::string& path, OutputPlan* plan, std::string* error)
{
    std::string why;
    if (PlanOutput(path, "", plan, &why)) return true;
    *error = CannotWrite(path, why);
    return false;
}

bool PlanOutputs(const std::string& pattern, int first, int last, std::vector<OutputPlan>* plans, std::string* error)
{
    // The frame is named where the folder changes with it.
    const std::size_t slash = pattern.rfind('/');
    bool perFrame = false;
    for (const FrameField& f : FrameFields(pattern))
        perFrame = perFrame || (slash != std::string::npos && f.pos < slash);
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
            const PlannedEntry& f = plan.file;
            const auto key = f.exists ? std::make_tuple(f.id.device, f.id.inode, std::string())
                                      : std::make_tuple(f.folderId.device, f.folderId.inode, f.name);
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
