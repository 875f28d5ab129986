// What a frame replaced keeps of the file it replaces, on file systems that differ in what they
// keep: every extended attribute and ACL, however many; nothing a new file picks up from its folder
// (a default ACL, a grpid mount's group); on NFSv4, where every file lists an ACL that is only its
// mode, a replacement all the same, whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/otherusers.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/host/ofxrender/renders.h"
#include "tests/support/fileflags.h"
#include "tests/support/mounts.h"
#include "tests/support/posixacl.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace keeps_test
{

using namespace outputfiles;

namespace
{

const uid_t kReader = 65534;

void Plant(const std::string& path, mode_t mode)
{
    outputfiles::PlantFrame(path);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Renders frame 1 of the built-in clip into `dir`/o.0001.png, its writer on `branch` with `more`
// writeshim settings.
ProgramResult Render(const std::string& dir, const branches::Branch& branch, const std::vector<std::string>& more = {})
{
    ProgramRun run;
    branches::Put(branch, &run, more);
    return renders::Into(dir, "o.%04d.png", {}, run);
}

// Every extended attribute of `path` but the security label, name and value.
std::map<std::string, std::string> Attributes(const std::string& path)
{
    std::map<std::string, std::string> all;
    std::vector<char> names(1 << 16);
    const ssize_t n = listxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(n, 0) << path << ": " << std::strerror(errno);
    for (ssize_t at = 0; at < n; at += (ssize_t)std::strlen(&names[(std::size_t)at]) + 1) {
        const std::string name = &names[(std::size_t)at];
        if (name == "security.selinux") continue;
        std::vector<char> value(1 << 16);
        const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(size, 0) << name;
        all[name] = std::string(value.data(), (std::size_t)std::max<ssize_t>(size, 0));
    }
    return all;
}

}  // namespace

// Forty attributes, more than a 4096-byte list holds, and an ACL that grants another user what its
// mode does not: all of them go with the frame's replacement.
TEST(Keeps, EveryAttributeAndTheAclOfAFrameGoWithItsReplacement)
{
    // tmpfs keeps user attributes where the test folder's file system may not take forty
    TempFolder folder(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ::testing::TempDir());
    const std::string dir = folder.Path(), frame = dir + "o.0001.png";
    Plant(frame, 0640);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "user." + std::string(100, 'a' + (char)(i % 26)) + std::to_string(i);
        const std::string value = "value " + std::to_string(i);
        if (setxattr(frame.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << dir << " does not keep forty user attributes (" << std::strerror(errno) << ")";
    }
    const std::string acl = posixacl::Encode({{posixacl::kOwner, 6, 0},
                                              {posixacl::kUser, 4, kReader},
                                              {posixacl::kOwningGroup, 4, 0},
                                              {posixacl::kMask, 4, 0},
                                              {posixacl::kOthers, 0, 0}});
    if (setxattr(frame.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << dir << " keeps no ACLs (" << std::strerror(errno) << ")";
    const auto before = Attributes(frame);
    ASSERT_EQ(before.size(), 41u);
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        const ino_t inode = Lstat(frame).st_ino;
        const ProgramResult r = Render(dir, branch);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Lstat(frame).st_ino, inode);  // replaced whole
        EXPECT_TRUE(IsRendered(frame));
        EXPECT_EQ(Lstat(frame).st_mode & 07777, 0640u);
        EXPECT_TRUE(Attributes(frame) == before);
        std::vector<posixacl::Entry> entries;
        EXPECT_TRUE(posixacl::AccessAcl(frame, &entries));
        EXPECT_EQ(posixacl::GrantedToUser(entries, kReader), 4);
        EXPECT_EQ(FolderEntries(dir).size(), 1u);
    }
}

// In a folder whose default ACL grants a user read, a frame without an ACL (its own was taken
// away) is replaced by one without an ACL: the user may read it no more than before.
TEST(Keeps, AFolderDefaultAclGivesAReplacementNothing)
{
    DefaultAclFolder folder(kReader);
    if (!folder.Unavailable().empty()) GTEST_SKIP() << folder.Unavailable();
    const std::string dir = folder.Path(), frame = dir + "o.0001.png";
    Plant(frame, 0640);
    ASSERT_EQ(removexattr(frame.c_str(), "system.posix_acl_access"), 0) << std::strerror(errno);
    std::vector<posixacl::Entry> acl;
    ASSERT_FALSE(posixacl::AccessAcl(frame, &acl));
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        const ino_t inode = Lstat(frame).st_ino;
        const ProgramResult r = Render(dir, branch);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Lstat(frame).st_ino, inode);
        EXPECT_FALSE(posixacl::AccessAcl(frame, &acl)) << "the frame has its folder's ACL now";
        EXPECT_EQ(Lstat(frame).st_mode & 07777, 0640u);
        EXPECT_TRUE(IsRendered(frame));
    }
}

// On NFSv4 every file lists system.nfs4_acl, which is only its mode: a frame is replaced whole all
// the same, and a full disk part-way leaves the old frame, and says so.
TEST(Keeps, OnNfsV4AFrameIsReplacedWholeOrNotAtAll)
{
    TempFolder folder;
    const std::string dir = folder.Path(), frame = dir + "o.0001.png";
    Plant(frame, 0604);
    const branches::Branch nfs = {"NFSv4", {"WRITESHIM_NFS4=1"}};
    const ino_t inode = Lstat(frame).st_ino;
    ProgramResult r = Render(dir, nfs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Lstat(frame).st_ino, inode);
    EXPECT_EQ(Lstat(frame).st_mode & 07777, 0604u);
    EXPECT_TRUE(IsRendered(frame));

    const std::string earlier = ReadFile(frame);
    for (const char* full : {"WRITESHIM_WRITE_ERRNO=28", "WRITESHIM_CLOSE_ERRNO=28", "WRITESHIM_CREATE_ERRNO=28"}) {
        SCOPED_TRACE(full);
        r = Render(dir, nfs, {full});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ofxrender: cannot write " + frame +
                             ": No space left on device (no room for the new frame beside the one it replaces, "
                             "which is kept)\n");
        EXPECT_TRUE(ReadFile(frame) == earlier);
        EXPECT_EQ(FolderEntries(dir).size(), 1u);
    }
}

// Where a frame's attributes cannot be read, a replacement cannot be given them: it is written in
// place.
TEST(Keeps, AFrameWhoseAttributesCannotBeReadIsWrittenInPlace)
{
    TempFolder folder;
    const std::string dir = folder.Path(), frame = dir + "o.0001.png";
    Plant(frame, 0644);
    const ino_t inode = Lstat(frame).st_ino;
    const ProgramResult r = Render(dir, branches::All()[0], {"WRITESHIM_LISTXATTR_ERRNO=5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lstat(frame).st_ino, inode);
    EXPECT_TRUE(IsRendered(frame));
}

// On a file system mounted with grpid a new file takes its folder's group: a user's own frame of
// their own group is replaced by one given that group back.
TEST(Keeps, OnAGrpidMountAUsersFrameKeepsItsGroup)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    ScratchExt4 fs("grpid", users->base);
    if (!fs.Unavailable().empty()) GTEST_SKIP() << fs.Unavailable();
    const otherusers::User& user = users->first;
    const gid_t folderGroup = 65530;  // not the user's
    ASSERT_EQ(chown(fs.Path().c_str(), 0, folderGroup), 0);
    ASSERT_EQ(chmod(fs.Path().c_str(), 0777), 0);
    // the folder it is mounted in, for the user to reach it
    const std::string mountedIn = fs.Path().substr(0, fs.Path().rfind('/', fs.Path().size() - 2));
    ASSERT_EQ(chmod(mountedIn.c_str(), 0755), 0);
    const std::string frame = fs / "o.0001.png";
    Plant(frame, 0644);
    otherusers::Own(frame, user);
    const gid_t group = user.gid >= 0 ? (gid_t)user.gid : getegid();
    ASSERT_EQ(Lstat(frame).st_gid, group);
    for (const branches::Branch& branch : branches::Both()) {
        SCOPED_TRACE(branch.name);
        const ino_t inode = Lstat(frame).st_ino;
        ProgramRun run;
        branches::Put(branch, &run, {}, users->writeShim);
        const ProgramResult r =
            otherusers::RunAs(user, renders::Args(fs.Path(), "o.%04d.png", {}, users->vectorsBundle), run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Lstat(frame).st_ino, inode);
        EXPECT_EQ(Lstat(frame).st_gid, group);
        EXPECT_TRUE(IsRendered(frame));
    }
}

// Where giving the replacement what the old frame has fails for want of room (a full disk, a
// quota) or through a failing disk, the old frame is kept: written in place it would meet the same
// full disk part-way. Only the system's refusal (permission, not supported) sends a frame in place.
TEST(Keeps, AFullDiskWhileAReplacementTakesTheOldFramesAttributesKeepsTheFrame)
{
    const std::string kept = " (no room for the new frame beside the one it replaces, which is kept)";
    struct Case {
        const char* what;
        std::vector<std::string> shim;
        bool othersFrame;     // the frame is another user's, which root gives back (fchown)
        const char* failure;  // after "cannot write FRAME: "; null where it is written in place
        bool aclFolder = false;  // the folder's default ACL gives a new file an ACL the frame has not
    };
    std::vector<Case> cases = {
        {"a full disk", {"WRITESHIM_SETXATTR_ERRNO=28"}, false, "No space left on device"},
        {"a quota", {"WRITESHIM_SETXATTR_ERRNO=122"}, false, "Disk quota exceeded"},
        {"a failing disk", {"WRITESHIM_SETXATTR_ERRNO=5"}, false, "Input/output error"},
        {"an attribute the file system does not take", {"WRITESHIM_SETXATTR_ERRNO=95"}, false, nullptr},
        {"an attribute the user may not set", {"WRITESHIM_SETXATTR_ERRNO=1"}, false, nullptr},
        // the rest of what a system answers for what it will not set
        {"an attribute the user may not set (EACCES)", {"WRITESHIM_SETXATTR_ERRNO=13"}, false, nullptr},
        {"a value the file system does not take", {"WRITESHIM_SETXATTR_ERRNO=22"}, false, nullptr},
        {"a value too large", {"WRITESHIM_SETXATTR_ERRNO=7"}, false, nullptr},
        {"a value out of range", {"WRITESHIM_SETXATTR_ERRNO=34"}, false, nullptr},
        {"no attribute calls", {"WRITESHIM_SETXATTR_ERRNO=38"}, false, nullptr},
        {"no attribute calls for this file", {"WRITESHIM_SETXATTR_ERRNO=25"}, false, nullptr},
        // the ACL a new file takes from its folder, which the frame has not, must go
        {"an attribute the user may not remove", {"WRITESHIM_REMOVEXATTR_ERRNO=1"}, false, nullptr, true},
        {"a failing disk while an attribute is removed", {"WRITESHIM_REMOVEXATTR_ERRNO=5"}, false,
         "Input/output error", true},
        // the replacement given up is gone before the frame is written in place: a kill then leaves
        // nothing else
        {"an attribute the file system does not take, killed while written in place",
         {"WRITESHIM_SETXATTR_ERRNO=95", "WRITESHIM_SIGNAL_ON_WRITE=9"}, false, nullptr},
    };
    if (geteuid() == 0) cases.push_back({"another user's quota", {"WRITESHIM_CHOWN_ERRNO=122"}, true, "Disk quota exceeded"});
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            std::unique_ptr<TempFolder> plainFolder;
            std::unique_ptr<DefaultAclFolder> aclFolder;
            if (c.aclFolder) {
                aclFolder = std::make_unique<DefaultAclFolder>(kReader);
                if (!aclFolder->Unavailable().empty()) GTEST_SKIP() << aclFolder->Unavailable();
            } else {
                plainFolder = std::make_unique<TempFolder>();
            }
            const std::string dir = aclFolder ? aclFolder->Path() : plainFolder->Path(), frame = dir + "o.0001.png";
            Plant(frame, 0644);
            if (c.aclFolder) {
                ASSERT_EQ(removexattr(frame.c_str(), "system.posix_acl_access"), 0) << std::strerror(errno);
            }
            if (setxattr(frame.c_str(), "user.note", "kept", 4, 0) != 0)
                GTEST_SKIP() << dir << " keeps no user attributes (" << std::strerror(errno) << ")";
            if (c.othersFrame) {
                ASSERT_EQ(chown(frame.c_str(), kReader, kReader), 0);
            }
            const std::string earlier = ReadFile(frame);
            const ino_t inode = Lstat(frame).st_ino;
            const ProgramResult r = Render(dir, branch, c.shim);
            if (c.failure) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "ofxrender: cannot write " + frame + ": " + c.failure +
                                     (std::string(c.failure) == "Input/output error" ? "" : kept) + "\n");
                EXPECT_TRUE(ReadFile(frame) == earlier);
            } else if (std::string(c.what).find("killed") != std::string::npos) {
                EXPECT_EQ(r.signal, SIGKILL) << r.err;
                EXPECT_EQ(Lstat(frame).st_ino, inode);
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(Lstat(frame).st_ino, inode);  // in place
                EXPECT_TRUE(IsRendered(frame));
            }
            EXPECT_EQ(FolderEntries(dir).size(), 1u);
        }
}

// Where the system answers an owner change or an attribute's set or removal and does not make it
// (as some servers and FUSE file systems do), only the comparison of the two files tells: the
// replacement would have another owner, group, attribute value or attribute than the frame, and
// the frame is written in place instead, keeping all it had.
TEST(Keeps, WhatIsAnsweredButNotDoneIsSeenByTheComparison)
{
    struct Case {
        const char* what;
        std::vector<std::string> shim;
        uid_t owner;  // of the frame (root's, else another user's)
        gid_t group;
        bool folderAcl;  // the folder's default ACL grants kReader read
        bool frameAcl;   // the frame has an ACL of its own, granting kReader read and write
    };
    std::vector<Case> cases;
    if (geteuid() == 0) {
        // root gives the replacement another user's frame: the owner alone differs, or the group
        cases.push_back({"another user's frame, an owner change that does nothing",
                         {"WRITESHIM_CHOWN_NOOP=1"},
                         kReader,
                         0,
                         false,
                         false});
        cases.push_back({"a frame of another group, a group change that does nothing",
                         {"WRITESHIM_CHOWN_NOOP=1"},
                         0,
                         kReader,
                         false,
                         false});
    }
    // the folder's default ACL gives the replacement an ACL of another value than the frame's
    cases.push_back({"a frame's own ACL, a set that does nothing",
                     {"WRITESHIM_SETXATTR_NOOP=1"},
                     geteuid(),
                     getegid(),
                     true,
                     true});
    // and one the frame has not
    cases.push_back({"a frame without an ACL, a removal that does nothing",
                     {"WRITESHIM_REMOVEXATTR_NOOP=1"},
                     geteuid(),
                     getegid(),
                     true,
                     false});
    // each also without the setting: then the replacement is given what the frame has, and takes its
    // place
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases)
            for (const bool answeredOnly : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (answeredOnly ? "" : ", done") + " (" + branch.name + ")");
                std::unique_ptr<DefaultAclFolder> aclFolder;
                std::unique_ptr<TempFolder> plainFolder;
                if (c.folderAcl) {
                    aclFolder = std::make_unique<DefaultAclFolder>(kReader);
                    if (!aclFolder->Unavailable().empty()) GTEST_SKIP() << aclFolder->Unavailable();
                } else {
                    plainFolder = std::make_unique<TempFolder>();
                }
                const std::string dir = aclFolder ? aclFolder->Path() : plainFolder->Path(), frame = dir + "o.0001.png";
                Plant(frame, 0664);
                ASSERT_EQ(chown(frame.c_str(), c.owner, c.group), 0);
                // the folder's ACL, which a file made in it takes, is not the frame's
                if (c.folderAcl) {
                    ASSERT_EQ(removexattr(frame.c_str(), "system.posix_acl_access"), 0) << std::strerror(errno);
                }
                if (c.frameAcl) {
                    const std::string acl = posixacl::Encode({{posixacl::kOwner, 6, 0},
                                                              {posixacl::kUser, 6, kReader},
                                                              {posixacl::kOwningGroup, 4, 0},
                                                              {posixacl::kMask, 6, 0},
                                                              {posixacl::kOthers, 4, 0}});
                    ASSERT_EQ(setxattr(frame.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
                        << std::strerror(errno);
                }
                const struct stat before = Lstat(frame);
                const auto attributes = Attributes(frame);
                const ProgramResult r = Render(dir, branch, answeredOnly ? c.shim : std::vector<std::string>{});
                EXPECT_EQ(r.exitCode, 0) << r.err;
                const struct stat after = Lstat(frame);
                if (answeredOnly) {
                    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced, not written in place";
                } else {
                    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
                }
                EXPECT_EQ(after.st_uid, c.owner);
                EXPECT_EQ(after.st_gid, c.group);
                EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
                EXPECT_TRUE(Attributes(frame) == attributes);
                std::vector<posixacl::Entry> entries;
                EXPECT_EQ(posixacl::AccessAcl(frame, &entries), c.frameAcl);
                if (c.frameAcl) {
                    EXPECT_EQ(posixacl::GrantedToUser(entries, kReader), 6);
                }
                EXPECT_TRUE(IsRendered(frame));
                EXPECT_EQ(FolderEntries(dir).size(), 1u);
            }
}

namespace
{
int Flags(const std::string& path)
{
    int flags = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << path << ": " << std::strerror(errno);
    close(fd);
    return flags;
}
}  // namespace

// The file flags a user sets (chattr: nodump, noatime, sync...), each that the file system keeps, go
// with a frame's replacement, and those a new file takes from its folder and the frame lacks do
// not. Where setting them answers and sets nothing, or is refused, the frame is written in place;
// where it fails for want of room, the frame is kept.
TEST(Keeps, TheFlagsOfAFrameGoWithItsReplacement)
{
    // each that the test folder's file system keeps (this machine's ext4 keeps all but no
    // compression, journalled data and no copy-on-write)
    int set = 0;
    {
        TempFolder probe;
        Plant(probe / "f.png", 0644);
        for (const int flag : {FS_SECRM_FL, FS_UNRM_FL, FS_COMPR_FL, FS_SYNC_FL, FS_NODUMP_FL, FS_NOATIME_FL,
                               FS_NOCOMP_FL, FS_NOTAIL_FL, FS_JOURNAL_DATA_FL, FS_NOCOW_FL}) {
            const FileFlags given(probe / "f.png", flag);
            if (given.Unavailable().empty() && (Flags(probe / "f.png") & flag)) set |= flag;
        }
    }
    if (!(set & FS_NODUMP_FL)) GTEST_SKIP() << "the test folder's file system keeps no nodump flag";
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        TempFolder folder;
        const std::string dir = folder.Path(), frame = dir + "o.0001.png", plain = dir + "sub/o.0001.png";
        Plant(frame, 0644);
        ASSERT_EQ(mkdir((dir + "sub").c_str(), 0755), 0);
        Plant(plain, 0644);
        const FileFlags flagged(frame, set), folderFlagged(dir + "sub", set);
        if (!flagged.Unavailable().empty()) GTEST_SKIP() << flagged.Unavailable();
        if (!folderFlagged.Unavailable().empty()) GTEST_SKIP() << folderFlagged.Unavailable();
        ASSERT_EQ(Flags(frame) & set, set);
        for (const std::string& d : {dir, dir + "sub/"}) {
            const ino_t inode = Lstat(d + "o.0001.png").st_ino;
            const ProgramResult r = Render(d, branch);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(Lstat(d + "o.0001.png").st_ino, inode) << d << ": written in place, not replaced";
            EXPECT_TRUE(IsRendered(d + "o.0001.png"));
        }
        EXPECT_EQ(Flags(frame) & set, set);
        EXPECT_EQ(Flags(plain) & set, 0) << "the frame took its folder's flags";
    }

    const struct {
        const char* what;
        const char* shim;
        const char* failure;  // after "cannot write FRAME: "; null where it is written in place
    } cases[] = {
        {"a set that answers and sets nothing", "WRITESHIM_SETFLAGS_NOOP=1", nullptr},
        {"a set refused", "WRITESHIM_SETFLAGS_ERRNO=1", nullptr},
        {"a full disk", "WRITESHIM_SETFLAGS_ERRNO=28",
         "No space left on device (no room for the new frame beside the one it replaces, which is kept)"},
    };
    for (const branches::Branch& branch : branches::Both())
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            TempFolder folder;
            const std::string dir = folder.Path(), frame = dir + "o.0001.png";
            Plant(frame, 0644);
            const FileFlags flagged(frame, FS_NODUMP_FL);
            ASSERT_EQ(flagged.Unavailable(), "");
            const std::string earlier = ReadFile(frame);
            const ino_t inode = Lstat(frame).st_ino;
            const ProgramResult r = Render(dir, branch, {c.shim});
            if (c.failure) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "ofxrender: cannot write " + frame + ": " + c.failure + "\n");
                EXPECT_TRUE(ReadFile(frame) == earlier);
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_TRUE(IsRendered(frame));
            }
            EXPECT_EQ(Lstat(frame).st_ino, inode);
            EXPECT_EQ(Flags(frame) & FS_NODUMP_FL, FS_NODUMP_FL);
            EXPECT_EQ(FolderEntries(dir).size(), 1u);
        }
}

}  // namespace keeps_test
