// The file fixtures the writer's tests set their files up with: a folder with a default ACL, a
// scratch ext4 file system, a file bound over another, and append-only or immutable files. Each
// does what it says, for this process and the programs it runs, and is undone when it goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/ofxrender/outputfiles.h"
#include "tests/support/fileflags.h"
#include "tests/support/mounts.h"
#include "tests/support/posixacl.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace filefixtures_test
{

using outputfiles::ReadFile;

namespace
{

// Makes `path` with `mode` (the umask aside) and returns 0, or the errno.
int Make(const std::string& path, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

struct stat Stat(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// What a program this process starts finds at `path`.
std::string ReadInAChild(const std::string& path)
{
    ProgramRun run;
    run.argv = {"/bin/cat", path};
    return RunProgram(run).out;
}

// Whether /proc lists a mount at `folder` (ending in '/').
bool Mounted(const std::string& folder)
{
    const std::vector<std::string> points = MountPoints();
    return std::find(points.begin(), points.end(), folder.substr(0, folder.size() - 1)) != points.end();
}

}  // namespace

// A file made in the folder takes an access ACL granting the user what its mode leaves its group,
// and the mode it was made with; one made elsewhere has no ACL.
TEST(FileFixtures, ADefaultAclFolderGivesItsFilesTheUsersEntry)
{
    const uid_t user = 65534;
    DefaultAclFolder folder(user);
    if (!folder.Unavailable().empty()) GTEST_SKIP() << folder.Unavailable();
    ASSERT_EQ(Make(folder / "open", 0664), 0);
    ASSERT_EQ(Make(folder / "closed", 0600), 0);
    std::vector<posixacl::Entry> acl;
    ASSERT_TRUE(posixacl::AccessAcl(folder / "open", &acl));
    EXPECT_EQ(posixacl::GrantedToUser(acl, user), 4);
    EXPECT_EQ(posixacl::GrantedToUser(acl, user + 1), -1);
    EXPECT_EQ(Stat(folder / "open").st_mode & 0777, 0664u);
    ASSERT_TRUE(posixacl::AccessAcl(folder / "closed", &acl));
    EXPECT_EQ(posixacl::GrantedToUser(acl, user), 0);

    TempFolder plain;
    ASSERT_EQ(Make(plain / "f", 0664), 0);
    EXPECT_FALSE(posixacl::AccessAcl(plain / "f", &acl));
}

// Mounted with grpid, a new file takes its folder's group, though the folder has no set-group-ID
// bit, here and in a program this process runs; the mount goes with the object. It is listed as
// mounted under a folder whose name holds what the kernel's list writes as escapes (a space, a
// tab, a newline, a backslash) as well as under the test's own.
TEST(FileFixtures, AScratchExt4IsMountedWithItsOptionsUntilItGoes)
{
    TempFolder odd;
    const std::string within = odd / "a b\tc\nd\\e";
    ASSERT_EQ(mkdir(within.c_str(), 0755), 0);
    for (const std::string& base : {std::string(), within}) {
        SCOPED_TRACE(base);
        std::string root;
        {
            ScratchExt4 fs("grpid", base);
            if (!fs.Unavailable().empty()) GTEST_SKIP() << fs.Unavailable();
            root = fs.Path();
            struct statfs sfs;
            ASSERT_EQ(statfs(root.c_str(), &sfs), 0);
            EXPECT_EQ(sfs.f_type, 0xEF53);  // ext2, 3 and 4
            ASSERT_EQ(chown(root.c_str(), 0, 65533), 0);
            ASSERT_EQ(chmod(root.c_str(), 0755), 0);
            ASSERT_EQ(Make(fs / "f", 0644), 0);
            EXPECT_EQ(Stat(fs / "f").st_gid, 65533u);
            std::ofstream(fs / "seen") << "in the scratch file system";
            EXPECT_EQ(ReadInAChild(fs / "seen"), "in the scratch file system");
            EXPECT_TRUE(Mounted(root));
        }
        EXPECT_FALSE(Mounted(root));
    }
}

TEST(FileFixtures, ABindMountShowsOneFileAtAnotherUntilItGoes)
{
    TempFolder folder;
    std::ofstream(folder / "shown") << "shown";
    std::ofstream(folder / "hidden") << "hidden";
    {
        BindMount bind(folder / "shown", folder / "hidden");
        if (!bind.Unavailable().empty()) GTEST_SKIP() << bind.Unavailable();
        EXPECT_EQ(ReadFile(folder / "hidden"), "shown");
        EXPECT_EQ(ReadInAChild(folder / "hidden"), "shown");
        // what a writer meets: the name cannot be replaced
        std::ofstream(folder / "new") << "new";
        EXPECT_NE(rename((folder / "new").c_str(), (folder / "hidden").c_str()), 0);
        EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(ReadFile(folder / "hidden"), "hidden");
}

// An append-only file takes writes at its end alone; an immutable one none; neither can be removed
// or replaced until the object goes.
TEST(FileFixtures, FileFlagsRefuseChangesUntilTheyGo)
{
    struct Case {
        int flag;
        int appendOpen;  // 0, or the errno an open for appending gets
    } cases[] = {{FS_APPEND_FL, 0}, {FS_IMMUTABLE_FL, EPERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        TempFolder folder;
        const std::string file = folder / "f";
        std::ofstream(file) << "kept";
        std::ofstream(folder / "new") << "new";
        {
            FileFlags flags(file, c.flag);
            if (!flags.Unavailable().empty()) GTEST_SKIP() << flags.Unavailable();
            EXPECT_EQ(open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), -1);
            EXPECT_EQ(errno, EPERM);
            const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            EXPECT_EQ(fd < 0 ? errno : 0, c.appendOpen);
            if (fd >= 0) close(fd);
            EXPECT_NE(rename((folder / "new").c_str(), file.c_str()), 0);
            EXPECT_NE(unlink(file.c_str()), 0);
        }
        EXPECT_EQ(ReadFile(file), "kept");
        EXPECT_EQ(unlink(file.c_str()), 0);
    }
}

}  // namespace filefixtures_test
