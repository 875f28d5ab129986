// Frames rewritten in folders a team shares: whoever rewrites a frame, it keeps its owner, group,
// permission bits and links; where the user may not replace the name (a sticky folder, another
// user's frame) it is written in place, as cp would; and root gives a frame it replaces back to
// its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/otherusers.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/renders.h"
#include "tests/support/runprogram.h"

namespace shared_folders_test
{

namespace
{

using otherusers::User;
using outputfiles::IsRendered;
using outputfiles::Stat;

const gid_t kTeam = 65530;  // a group the two users share

// A small frame, not what a render writes, owned by `user` with `mode`.
void Plant(const std::string& path, const User& user, mode_t mode)
{
    outputfiles::PlantFrame(path);
    ASSERT_EQ(chown(path.c_str(), (uid_t)user.uid, (gid_t)user.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Renders frame 1 into `name`, an output pattern in the folder `dir`, as `user`, its writer on
// `branch`.
ProgramResult Render(const User& user, const std::string& dir, const std::string& name, const branches::Branch& branch,
                     const otherusers::Setting& users, const char* shim)
{
    ProgramRun run;
    branches::Put(branch, &run, shim ? std::vector<std::string>{shim} : std::vector<std::string>{}, users.writeShim);
    return otherusers::RunAs(user, renders::Args(dir, name, {}, users.vectorsBundle), run);
}

}  // namespace

// The mode a file of `owner`, `group` and `mode` keeps when `user` writes into it: a kernel drops
// the set-group-ID bit on a write by a user outside the file's group (some only where the group may
// execute it), whoever the writer.
mode_t ModeAfterAWriteBy(const User& user, const std::string& beside, const User& owner, gid_t group, mode_t mode)
{
    if (!(mode & S_ISGID) || user.uid == 0) return mode;
    const std::string probe = beside + ".probe.png";
    Plant(probe, {owner.uid, group, {}}, mode);
    ProgramRun write;
    write.argv = {"/bin/sh", "-c", ": > \"$0\"", probe};
    write.uid = user.uid;
    write.gid = user.gid;
    write.groups = user.groups;
    EXPECT_EQ(RunProgram(write).exitCode, 0);
    const mode_t after = Stat(probe).st_mode & 07777;
    unlink(probe.c_str());
    return after;
}

// A frame planted for a case, and who renders over it.
struct Case {
    const char* what;
    const char* name;  // under the case's folder: plain (0755), sticky (1777), team (3775 root:team),
                       // group (2775 root:team), open (2777 root:team)
    char owner;        // of the frame: '1' the first user, '2' the second, 'r' root
    bool teamGroup;    // the frame's group is the team's, else its owner's
    mode_t mode;
    char renderer;               // 'r' root, '1' the first user, '2' the second as a member of the team
    bool replaced;               // a new file takes the name, else the frame is written in place
    const char* shim = nullptr;  // a writeshim setting the render runs with
};

TEST(SharedFolders, RewritesKeepTheOwnerGroupModeAndLinks)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    if (!users->twoUsers) GTEST_SKIP() << "only root can make frames of two other users: run the suite as root";
    const Case cases[] = {
        // root replaces another user's frames and gives them back: a private one stays readable by
        // its owner alone, a set-user-ID one stays that user's
        {"another user's private frame, by root", "plain/p.0001.png", '1', false, 0600, 'r', true},
        {"another user's set-user-ID frame, by root", "plain/s.0001.png", '1', false, 04755, 'r', true},
        // root that a network file system maps to nobody cannot give a frame back: in place; its own
        // frame needs no owner given, and is replaced
        {"another user's frame, by root squashed", "plain/q.0001.png", '1', false, 0644, 'r', false,
         "WRITESHIM_CHOWN_ERRNO=1"},
        {"root's own frame, by root squashed", "plain/r.0001.png", 'r', false, 0644, 'r', true,
         "WRITESHIM_CHOWN_ERRNO=1"},
        // in a sticky folder another user's frame, open to all, is rewritten in place
        {"another user's frame in a sticky folder", "sticky/o.0001.png", '1', false, 0666, '2', false},
        {"the user's own frame in a sticky folder", "sticky/m.0001.png", '2', false, 0640, '2', true},
        // what the user may write and not read cannot be read to be given to a replacement
        {"the user's own frame they may write, not read", "sticky/w.0001.png", '2', false, 0200, '2', false},
        // a write by a user clears the set-user-ID bit, which the frame is given back
        {"the user's own set-user-ID frame", "sticky/u.0001.png", '2', false, 04755, '2', true},
        {"the user's own frame of a group of theirs a new file would not have", "sticky/g.0001.png", '2', true, 0640,
         '2', true},
        // team folders, sticky or not: a frame of the team's, of another member, stays that member's
        {"another member's frame in a sticky team folder", "team/t.0001.png", '1', true, 0664, '2', false},
        {"another member's frame in a team folder", "group/t.0001.png", '1', true, 0664, '2', false},
        // a set-group-ID folder gives a new file its group: the user's own frame keeps theirs
        {"the user's own frame in a set-group-ID folder", "group/own.0001.png", '2', false, 0644, '2', true},
        // the system drops the set-group-ID bit that a user outside the group sets: in place
        {"a set-group-ID frame of a group its owner is not in", "open/sg.0001.png", '1', true, 02664, '1', false},
    };
    const User root = {0, 0, {}};
    User member = users->second;
    member.groups = {kTeam};
    // ('x' the second user as the owner of a frame, outside the team)
    auto userOf = [&](char who) {
        return who == '1' ? users->first : who == '2' ? member : who == 'x' ? users->second : root;
    };

    for (const branches::Branch& branch : branches::Both()) {
        const auto folder = otherusers::SharedFolder(*users);
        const std::string dir = folder->Path();
        const struct {
            const char* name;
            bool team;
            mode_t mode;
        } folders[] = {{"plain", false, 0755},
                       {"sticky", false, 01777},
                       {"team", true, 03775},
                       {"group", true, 02775},
                       {"open", true, 02777}};
        for (const auto& f : folders) {
            ASSERT_EQ(mkdir((dir + f.name).c_str(), 0755), 0);
            if (f.team) {
                ASSERT_EQ(chown((dir + f.name).c_str(), 0, kTeam), 0);
            }
            ASSERT_EQ(chmod((dir + f.name).c_str(), f.mode), 0);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            const User owner = userOf(c.owner == '2' ? 'x' : c.owner);
            const gid_t group = c.teamGroup ? kTeam : (gid_t)owner.gid;
            const std::string frame = dir + c.name;
            Plant(frame, {owner.uid, group, {}}, c.mode);
            const ino_t before = Stat(frame).st_ino;
            std::string name = c.name;
            name.replace(name.find("0001"), 4, "%04d");
            const ProgramResult r = Render(userOf(c.renderer), dir, name, branch, *users, c.shim);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const struct stat st = Stat(frame);
            EXPECT_EQ(st.st_ino != before, c.replaced);
            EXPECT_EQ(st.st_uid, (uid_t)owner.uid);
            EXPECT_EQ(st.st_gid, group);
            EXPECT_EQ(st.st_mode & 07777, ModeAfterAWriteBy(userOf(c.renderer), frame, owner, group, c.mode));
            EXPECT_TRUE(IsRendered(frame));
        }
        // the owner can still read the private frame root replaced
        ProgramRun read;
        read.argv = {"/usr/bin/test", "-r", dir + "plain/p.0001.png"};
        read.uid = users->first.uid;
        read.gid = users->first.gid;
        EXPECT_EQ(RunProgram(read).exitCode, 0) << "the owner can no longer read the frame";
        for (const auto& f : folders)
            for (const std::string& name : FolderEntries(dir + f.name))
                EXPECT_EQ(name.find(".partial-"), std::string::npos) << f.name << "/" << name << " was left";
    }
}

// A link that leads nowhere is replaced by the frame wherever the user may replace the name: in a
// folder that is not sticky, whoever owns the link; in a sticky one, where the user owns the
// folder. A file capability, which only root may give a file, sends a user's frame in place.
TEST(SharedFolders, WhoMayReplaceANameAndWhatOnlyRootMayGive)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    if (!users->twoUsers) GTEST_SKIP() << "only root can make links of two other users: run the suite as root";
    const auto folder = otherusers::SharedFolder(*users);
    const std::string dir = folder->Path();
    const struct {
        const char* name;
        mode_t mode;
        const User& owner;
    } folders[] = {{"open", 0777, users->first}, {"theirs", 01777, users->second}};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.name);
        const std::string sub = dir + f.name + "/";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        otherusers::Own(sub, f.owner);
        ASSERT_EQ(chmod(sub.c_str(), f.mode), 0);
        ASSERT_EQ(symlink("gone.png", (sub + "o.0001.png").c_str()), 0);
        otherusers::Own(sub + "o.0001.png", users->first);
        const ProgramResult r =
            Render(users->second, dir, f.name + std::string("/o.%04d.png"), branches::All()[0], *users, nullptr);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(S_ISREG(outputfiles::Lstat(sub + "o.0001.png").st_mode));
        EXPECT_TRUE(IsRendered(sub + "o.0001.png"));
    }

    // version 2 of the capability attribute, granting nothing: what setcap writes for "="
    const std::string none = std::string("\x00\x00\x00\x02", 4) + std::string(16, '\0');
    const std::string frame = dir + "open/cap.0001.png";
    Plant(frame, users->second, 0644);
    if (setxattr(frame.c_str(), "security.capability", none.data(), none.size(), 0) != 0)
        GTEST_SKIP() << "no file capabilities here (" << std::strerror(errno) << ")";
    // The replacement cannot be given it, so the frame is written in place (where the system then
    // takes the capability away, as it does on any write by a user: cp's copy would lose it too).
    const ino_t before = Stat(frame).st_ino;
    const ProgramResult r = Render(users->second, dir, "open/cap.%04d.png", branches::All()[1], *users, nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Stat(frame).st_ino, before);
    EXPECT_TRUE(IsRendered(frame));
}

}  // namespace shared_folders_test
