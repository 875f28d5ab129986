/*
 * Works out once per process which users ofxrender runs as and where its files lie, then runs it
 * and prepares folders for those users. Users keeps the result of Make in a function-local static,
 * and RunAs takes the program's path from it, so every run uses one setting. As root, Make first
 * probes whether a program starts under the first uid, then picks a base folder that others can go
 * through and copies the programs there. Otherwise the setting names the build's own files and
 * both users keep uid -1, which Own takes as nothing to do.
 */
#include "tests/host/ofxrender/otherusers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace otherusers
{

namespace {

// Whether a user with no rights of their own can go through every folder on the way to `path`,
// and into it.
bool OpenToAll(const std::string& path)
{
    // Links are resolved first, so the walk up checks the folders that are really passed through.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    std::string at = real;
    std::free(real);
    for (;;) {
        struct stat st;
        if (stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (at == "/") return true;
        const std::size_t slash = at.rfind('/');
        // For "/tmp" the slash is at 0 and substr would give an empty string, so "/" is set by
        // hand and becomes the last folder checked.
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

// Copies of the programs where every user reaches them, kept for the test program's life.
struct Copies {
    TempFolder folder;
    explicit Copies(const std::string& base) : folder(base) {}
};

std::unique_ptr<Setting> Make(std::string* why)
{
    auto s = std::make_unique<Setting>();
    s->ofxrender = OFXRENDER;
    s->vectorsBundle = VECTORS_BUNDLE;
    s->writeShim = WRITESHIM;
    s->base = ::testing::TempDir();
    if (geteuid() != 0) return s;  // the test's own user, who reaches the build

    s->first = {65534, 65534, {}};
    s->second = {65533, 65533, {}};
    s->twoUsers = true;
    ProgramRun probe;
    probe.argv = {"/bin/true"};
    probe.uid = s->first.uid;
    probe.gid = s->first.gid;
    const ProgramResult r = RunProgram(probe);
    if (r.exitCode != 0) {
        *why = "root cannot run a program as uid 65534 here (" + r.err + ")";
        return nullptr;
    }
    if (!OpenToAll(s->base)) s->base = "/tmp";
    if (!OpenToAll(s->base)) {
        *why = "no folder for the tests' files that every user can reach (not even /tmp)";
        return nullptr;
    }
    // the build may lie where only root goes (a checkout in /root): copies, open to all
    static std::unique_ptr<Copies> copies;
    // The setting holds mere path strings into this folder, so the copies have to outlive the
    // call.
    copies = std::make_unique<Copies>(s->base);
    const std::string dir = copies->folder.Path();
    namespace fs = std::filesystem;
    std::error_code failed;
    const std::string bundle = dir + fs::path(s->vectorsBundle).filename().string();
    fs::copy(s->ofxrender, dir + "ofxrender", failed);
    // Each step runs only while no error is set, so the message below tells of the first failure.
    if (!failed) fs::copy(s->writeShim, dir + "writeshim.so", failed);
    if (!failed) fs::copy(s->vectorsBundle, bundle, fs::copy_options::recursive, failed);
    if (!failed) fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec, failed);
    if (failed) {
        *why = "cannot copy ofxrender where every user reaches it: " + failed.message();
        return nullptr;
    }
    s->ofxrender = dir + "ofxrender";
    s->writeShim = dir + "writeshim.so";
    s->vectorsBundle = bundle;
    return s;
}

}  // namespace

const Setting* Users(std::string* why)
{
    // Make runs on the first call alone, so its reason is kept for later callers.
    static std::string reason;
    static const std::unique_ptr<Setting> setting = Make(&reason);
    *why = reason;
    return setting.get();
}

ProgramResult RunAs(const User& user, const std::vector<std::string>& args, ProgramRun run)
{
    std::string why;
    const Setting* s = Users(&why);
    if (!s) return ProgramResult();
    // The command and the user are overwritten, while the caller's other fields in run go through.
    run.argv = {s->ofxrender};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.uid = user.uid;
    run.gid = user.gid;
    run.groups = user.groups;
    return RunProgram(run);
}

std::unique_ptr<TempFolder> SharedFolder(const Setting& setting)
{
    auto folder = std::make_unique<TempFolder>(setting.base);
    EXPECT_EQ(chmod(folder->Path().c_str(), 0755), 0);
    return folder;
}

void Own(const std::string& path, const User& user)
{
    if (user.uid < 0) return;
    // lchown changes a link itself, even one that leads nowhere.
    EXPECT_EQ(lchown(path.c_str(), (uid_t)user.uid, (gid_t)user.gid), 0) << path;
}

}  // namespace otherusers
