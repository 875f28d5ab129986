// Frames rewritten in folders a team shares: whoever rewrites a frame, it keeps its owner, group,
// permission bits and links; where the user may not replace the name (a sticky folder, another
// user's frame) it is written in place, as cp would; and root gives a frame it replaces back to
// its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/otherusers.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"

namespace shared_folders_test
{

namespace {

using otherusers::User;

const gid_t kTeam = 65530;  // a group the two users share

// A small frame, not what a render writes, owned by `user` with `mode`.
void Plant(const std::string& path, const User& user, mode_t mode)
{
    std::string error;
    ASSERT_TRUE(ofxrender::WriteImage(path, ofxrender::SyntheticFrame(4, 4, 1), 8, &error)) << error;
    ASSERT_EQ(chown(path.c_str(), (uid_t)user.uid, (gid_t)user.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct stat Stat(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsRendered(const std::string& path)
{
    ofxrender::Image img;
    std::string error;
    return ofxrender::ReadImage(path, &img, &error) && img.width == 16 && img.height == 12;
}

// Renders frame 1 into `pattern` as `user`, its writer on `branch`.
ProgramResult Render(const User& user, const std::string& pattern, const branches::Branch& branch,
                     const otherusers::Setting& users)
{
    ProgramRun run;
    branches::Put(branch, &run, {}, users.writeShim);
    return otherusers::RunAs(user, {users.vectorsBundle, "--size", "16x12", "--frames", "1", "--output", pattern}, run);
}

}  // namespace

TEST(SharedFolders, RewritesKeepTheOwnerGroupModeAndLinks)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    if (!users->twoUsers) GTEST_SKIP() << "only root can make frames of two other users: run the suite as root";
    const User root = {0, 0, {}};
    User member = users->second;
    member.groups = {kTeam};

    for (const branches::Branch& branch : branches::Both()) {
        SCOPED_TRACE(branch.name);
        const auto folder = otherusers::SharedFolder(*users);
        const std::string dir = folder->Path(), pattern = patterns::PatternOf(dir);
        for (const char* name : {"plain", "sticky", "team", "group"}) ASSERT_EQ(mkdir((dir + name).c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir + "sticky").c_str(), 01777), 0);
        for (const auto& f : {std::make_pair("team", 03775), std::make_pair("group", 02775)}) {
            ASSERT_EQ(chown((dir + f.first).c_str(), 0, kTeam), 0);
            ASSERT_EQ(chmod((dir + f.first).c_str(), (mode_t)f.second), 0);
        }

        // root replaces another user's frames, and gives them back: a private one stays readable
        // by its owner alone, a set-user-ID one stays that user's
        Plant(dir + "plain/p.0001.png", users->first, 0600);
        Plant(dir + "plain/s.0001.png", users->first, 04755);
        const ino_t privateBefore = Stat(dir + "plain/p.0001.png").st_ino;
        for (const char* name : {"plain/p.%04d.png", "plain/s.%04d.png"}) {
            const ProgramResult r = Render(root, pattern + name, branch, *users);
            EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        }
        for (const auto& f : {std::make_pair("plain/p.0001.png", 0600), std::make_pair("plain/s.0001.png", 04755)}) {
            const struct stat st = Stat(dir + f.first);
            EXPECT_EQ(st.st_uid, (uid_t)users->first.uid) << f.first;
            EXPECT_EQ(st.st_gid, (gid_t)users->first.gid) << f.first;
            EXPECT_EQ(st.st_mode & 07777, (mode_t)f.second) << f.first;
            EXPECT_TRUE(IsRendered(dir + f.first)) << f.first;
        }
        EXPECT_NE(Stat(dir + "plain/p.0001.png").st_ino, privateBefore);  // replaced whole
        ProgramRun read;
        read.argv = {"/usr/bin/test", "-r", dir + "plain/p.0001.png"};
        read.uid = users->first.uid;
        read.gid = users->first.gid;
        EXPECT_EQ(RunProgram(read).exitCode, 0) << "the owner can no longer read the frame";

        // in a sticky folder another user's frame, open to all, is rewritten in place; the user's
        // own is replaced, also one of a group of theirs that a new file would not have
        Plant(dir + "sticky/o.0001.png", users->first, 0666);
        Plant(dir + "sticky/m.0001.png", users->second, 0640);
        Plant(dir + "sticky/g.0001.png", {users->second.uid, kTeam, {}}, 0640);
        // team folders, sticky or not: a frame of the team's, of another member, stays that member's
        Plant(dir + "team/t.0001.png", {users->first.uid, kTeam, {}}, 0664);
        Plant(dir + "group/t.0001.png", {users->first.uid, kTeam, {}}, 0664);
        auto inode = [&](const char* name) { return Stat(dir + name).st_ino; };
        const ino_t before[] = {inode("sticky/o.0001.png"), inode("sticky/m.0001.png"), inode("sticky/g.0001.png"),
                                inode("team/t.0001.png"), inode("group/t.0001.png")};
        for (const char* name : {"sticky/o.%04d.png", "sticky/m.%04d.png", "sticky/g.%04d.png", "team/t.%04d.png",
                                 "group/t.%04d.png"}) {
            const ProgramResult r = Render(member, pattern + name, branch, *users);
            EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        }
        struct Kept {
            const char* name;
            ino_t inode;
            bool sameFile;
            uid_t owner;
            gid_t group;
            mode_t mode;
        } kept[] = {
            {"sticky/o.0001.png", before[0], true, (uid_t)users->first.uid, (gid_t)users->first.gid, 0666},
            {"sticky/m.0001.png", before[1], false, (uid_t)users->second.uid, (gid_t)users->second.gid, 0640},
            {"sticky/g.0001.png", before[2], false, (uid_t)users->second.uid, kTeam, 0640},
            {"team/t.0001.png", before[3], true, (uid_t)users->first.uid, kTeam, 0664},
            {"group/t.0001.png", before[4], true, (uid_t)users->first.uid, kTeam, 0664},
        };
        for (const Kept& k : kept) {
            const struct stat st = Stat(dir + k.name);
            EXPECT_EQ(st.st_ino == k.inode, k.sameFile) << k.name;
            EXPECT_EQ(st.st_uid, k.owner) << k.name;
            EXPECT_EQ(st.st_gid, k.group) << k.name;
            EXPECT_EQ(st.st_mode & 07777, k.mode) << k.name;
            EXPECT_TRUE(IsRendered(dir + k.name)) << k.name;
        }
        for (const char* sub : {"plain", "sticky", "team", "group"})
            for (const std::string& name : FolderEntries(dir + sub))
                EXPECT_EQ(name.find(".partial-"), std::string::npos) << sub << "/" << name << " was left";
    }
}

}  // namespace shared_folders_test
