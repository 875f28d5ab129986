// The writeshim library's settings, each seen through a small program that makes the calls it
// stands in front of (writeshim_probe), or through ofxrender: what the writer's tests rely on it
// to do, and nothing more.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/renders.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace writeshim_test
{

using outputfiles::ReadFile;

namespace
{

ProgramResult Probe(const std::vector<std::string>& settings, const std::vector<std::string>& steps,
                    ProgramRun run = {})
{
    run.argv = {WRITESHIM_PROBE};
    run.argv.insert(run.argv.end(), steps.begin(), steps.end());
    run.env = settings;
    run.preload = WRITESHIM;
    run.hangLimit = std::chrono::minutes(1);  // a signal that never comes
    return RunProgram(run);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t Mode(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The words of each line of a probe's output.
std::vector<std::vector<std::string>> Words(const std::string& out)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string w; words >> w;) lines.back().push_back(w);
    }
    return lines;
}

}  // namespace

// Creating a file fails where a setting says (a full disk, a file system without O_TMPFILE), and
// only creating: a file already there opens as before. Owner changes fail as root's do on NFS.
TEST(WriteShim, CreatesAndOwnerChangesFailAsSet)
{
    TempFolder folder;
    const std::string dir = folder.Path(), old = dir + "old";
    std::ofstream(old) << "old";
    ASSERT_EQ(symlink("missing", (dir + "dangling").c_str()), 0);
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> steps;
        std::string out;
    } cases[] = {
        // the machine as it is, through the shim
        {{},
         {"create", dir + "made", "openc", dir + "made2", "tmpfile", dir, "open", old, "chown", old, "lchown", old,
          "fchown", old, "fchownat", old},
         "create: 0\nopenc: 0\ntmpfile: 0\nopen: 0\nchown: 0\nlchown: 0\nfchown: 0\nfchownat: 0\n"},
        // a new name, or one whose link leads nowhere, is refused; a file there is opened, and a
        // create that must be new still meets it (EEXIST)
        {{"WRITESHIM_CREATE_ERRNO=28"},
         {"create", dir + "new", "openc", dir + "new", "openc", dir + "dangling", "tmpfile", dir, "openc", old, "open",
          old, "create", old},
         "create: e28\nopenc: e28\nopenc: e28\ntmpfile: e28\nopenc: 0\nopen: 0\ncreate: e17\n"},
        {{"WRITESHIM_NO_TMPFILE=1"}, {"tmpfile", dir, "create", dir + "named"}, "tmpfile: e95\ncreate: 0\n"},
        {{"WRITESHIM_NFS4=1"}, {"tmpfile", dir, "create", dir + "named2"}, "tmpfile: e95\ncreate: 0\n"},
        {{"WRITESHIM_CHOWN_ERRNO=1"},
         {"chown", old, "lchown", old, "fchown", old, "fchownat", old},
         "chown: e1\nlchown: e1\nfchown: e1\nfchownat: e1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.empty() ? "no setting" : c.settings[0]);
        const ProgramResult r = Probe(c.settings, c.steps);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_FALSE(Exists(dir + "new"));
    EXPECT_FALSE(Exists(dir + "missing"));
    EXPECT_EQ(ReadFile(old), "old");
}

// A write into a file fails, writes nothing, or writes half and takes a signal (once a process, so
// that a handler that returns is seen to) sent where a setting says. Writes into pipes (standard
// error here) are never touched.
TEST(WriteShim, WritesFailOrTakeOneSignalAsSet)
{
    TempFolder folder;
    const std::string file = folder / "f";
    const std::vector<std::string> create = {"create", file, "write", "abcd"};
    const std::vector<std::string> caught = {"catch", "10", "create", file, "write", "abcd", "await", "write", "efgh"};
    auto inAThread = [](std::vector<std::string> steps, std::vector<std::string> threads = {"thread"}) {
        steps.insert(steps.begin(), threads.begin(), threads.end());
        return steps;
    };
    struct Case {
        const char* what;
        std::vector<std::string> settings, steps;
        std::string out;   // of the steps
        std::string file;  // what the file holds then
        int exitCode, signal;
    } cases[] = {
        // clang-format off
        {"a failure", {"WRITESHIM_WRITE_ERRNO=5"}, create, "create: 0\nwrite: e5\n", "", 0, 0},
        {"nothing written", {"WRITESHIM_WRITE_ZERO=1"}, create, "create: 0\nwrite: 0\n", "", 0, 0},
        {"the writing thread's signal",
         {"WRITESHIM_SIGNAL_ON_WRITE=10"},
         caught,
         "catch: 0\ncreate: 0\nwrite: 2\nawait: main thread\nwrite: 4\n",
         "abefgh",
         0,
         0},
        // the system gives it to the one thread there is
        {"the process's signal",
         {"WRITESHIM_SIGNAL_ON_WRITE=10", "WRITESHIM_SIGNAL_TO=process"},
         caught,
         "catch: 0\ncreate: 0\nwrite: 2\nawait: main thread\nwrite: 4\n",
         "abefgh",
         0,
         0},
        {"another thread's signal",
         {"WRITESHIM_SIGNAL_ON_WRITE=10", "WRITESHIM_SIGNAL_TO=other"},
         inAThread(caught),
         "thread: 0\ncatch: 0\ncreate: 0\nwrite: 2\nawait: another thread\nwrite: 4\n",
         "abefgh",
         0,
         0},
        // never to one that would keep it waiting
        {"another thread's signal, past one that blocks it", {"WRITESHIM_SIGNAL_ON_WRITE=10", "WRITESHIM_SIGNAL_TO=other"},
         inAThread(caught, {"blocked", "10", "thread"}),
         "blocked: 0\nthread: 0\ncatch: 0\ncreate: 0\nwrite: 2\nawait: another thread\nwrite: 4\n", "abefgh", 0, 0},
        {"another thread's signal, not handled",
         {"WRITESHIM_SIGNAL_ON_WRITE=15", "WRITESHIM_SIGNAL_TO=other"},
         inAThread(create),
         "thread: 0\ncreate: 0\nwrite:",
         "ab",
         -1,
         SIGTERM},
        // refused once half is written
        {"no other thread",
         {"WRITESHIM_SIGNAL_ON_WRITE=10", "WRITESHIM_SIGNAL_TO=other"},
         create,
         "create: 0\nwrite:",
         "ab",
         99,
         0},
        {"an unknown receiver",
         {"WRITESHIM_SIGNAL_ON_WRITE=10", "WRITESHIM_SIGNAL_TO=elsewhere"},
         create,
         "create: 0\nwrite:",
         "ab",
         99,
         0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file.c_str());
        // the pipe first: it takes every write whole, whatever is set
        std::vector<std::string> steps = {"open", "/dev/stderr", "write", "pipe"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const ProgramResult r = Probe(c.settings, steps);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.out, "open: 0\nwrite: 4\n" + c.out);
        if (c.exitCode == 99) {
            EXPECT_EQ(r.err.rfind("pipewriteshim: WRITESHIM_SIGNAL_TO", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "pipe");
        }
        EXPECT_EQ(ReadFile(file), c.file);
    }
}

// A FUSE exFAT drive renames only one way, makes no hard link and no unnamed file, refuses a name
// that is not UTF-8 and says it is FUSE; a file system without rename flags still links; setting
// an attribute fails as set. Without a setting, the machine's own.
TEST(WriteShim, DrivesThatRenameOneWayAndAttributeSetsThatFail)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    std::ofstream(dir + "a") << "a";
    struct Case {
        std::vector<std::string> settings;
        std::vector<std::string> steps;
        std::string out;
    } cases[] = {
        {{"WRITESHIM_FUSE_EXFAT=1"},
         {"tmpfile", dir, "create", dir + "b\xc3", "create", dir + "\xc3\xa9", "rename2", dir + "a", dir + "n",
          "link", dir + "a", dir + "l", "rename", dir + "a", dir + "b\xc3", "rename", dir + "a", dir + "r", "statfs",
          dir},
         "tmpfile: e95\ncreate: e84\ncreate: 0\nrename2: e22\nlink: e1\nrename: e84\nrename: 0\nstatfs: 65735546\n"},
        {{"WRITESHIM_NO_RENAME_FLAGS=1"},
         {"rename2", dir + "r", dir + "n", "link", dir + "r", dir + "l", "rename2", dir + "l", dir + "r"},
         "rename2: e22\nlink: 0\nrename2: e22\n"},
        {{}, {"rename2", dir + "l", dir + "n", "rename2", dir + "n", dir + "r"}, "rename2: 0\nrename2: e17\n"},
        {{"WRITESHIM_SETXATTR_ERRNO=28"},
         {"set", "p", "user.note", "6b", dir + "r", "set", "l", "user.note", "6b", dir + "r", "set", "f", "user.note",
          "6b", dir + "r"},
         "set: e28\nset: e28\nset: e28\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.empty() ? "no setting" : c.settings[0]);
        const ProgramResult r = Probe(c.settings, c.steps);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(FolderEntries(dir).size(), 3u);  // \xc3\xa9, r and n, one file linked twice
    EXPECT_EQ(ReadFile(dir + "r"), "a");
    char value[4];
    EXPECT_LT(getxattr((dir + "r").c_str(), "user.note", value, sizeof value), 0);
}

// As an NFSv4 client shows a server's ACLs: every file lists system.nfs4_acl, whose value follows
// the file's mode, and a value taken from one file sets another's mode to the first's. It cannot
// be removed, nor set to a value of another form. Other attributes are the file's own.
TEST(WriteShim, Nfs4AclFollowsAndSetsTheMode)
{
    TempFolder folder;
    const std::string a = folder / "a", b = folder / "b";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    ASSERT_EQ(chmod(a.c_str(), 02640), 0);
    ASSERT_EQ(chmod(b.c_str(), 0604), 0);
    const bool noted = setxattr(a.c_str(), "user.note", "kept", 4, 0) == 0;
    const std::string names = noted ? "user.note,system.nfs4_acl" : "system.nfs4_acl";
    const std::string size = std::to_string(noted ? 10 + 16 : 16);
    const std::vector<std::string> nfs4 = {"WRITESHIM_NFS4=1"};
    std::string value;
    for (const char* way : {"p", "l", "f"}) {
        SCOPED_TRACE(way);
        ASSERT_EQ(chmod(b.c_str(), 0604), 0);
        ProgramResult r = Probe(nfs4, {"list", way, a, "get", way, "system.nfs4_acl", a, "get", way, "system.nfs4_acl",
                                       b, "get", way, "user.note", a});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto lines = Words(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        // the size asked for, the names or value, and a buffer one byte short (ERANGE)
        EXPECT_EQ(lines[0], (std::vector<std::string>{"list:", size, names, "e34"}));
        ASSERT_EQ(lines[1].size(), 4u) << r.out;
        EXPECT_EQ(lines[1][1], "32");
        EXPECT_EQ(lines[1][3], "e34");
        if (value.empty()) value = lines[1][2];
        EXPECT_EQ(lines[1][2], value) << "the same file answers the same whichever way it is asked";
        ASSERT_EQ(lines[2].size(), 4u) << r.out;
        EXPECT_NE(lines[2][2], value) << "a file of another mode answers the same";
        if (noted) {
            EXPECT_EQ(lines[3], (std::vector<std::string>{"get:", "4", "6b657074", "e34"}));
        }

        r = Probe(nfs4, {"set", way, "system.nfs4_acl", value, b, "set", way, "system.nfs4_acl", value + "00", a, "set",
                         way, "system.nfs4_acl", "00", a, "remove", way, "system.nfs4_acl", b});
        EXPECT_EQ(r.out, "set: 0\nset: e22\nset: e22\nremove: e22\n");
        EXPECT_EQ(Mode(b), 02640u);
        EXPECT_EQ(Mode(a), 02640u);
    }
    // without the setting, the machine's own
    const ProgramResult r = Probe({}, {"list", "p", a, "get", "p", "system.nfs4_acl", a});
    const auto lines = Words(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const std::vector<std::string> listed = {"list:", "10", "user.note", "e34"}, none = {"list:", "0"};
    EXPECT_EQ(lines[0], noted ? listed : none);
    EXPECT_EQ(lines[1].size(), 2u) << r.out;  // a failure: the attribute is not there
}

// Another program's moment, once, at the call named: a file made at a rename's or a link's target
// just before it, a file swapped onto a name just before it is opened to be written, or a pipe
// before it is opened at all; a stop right after the N-th file made at a name. Renames, syncs and
// attribute removals that fail; owner changes, attribute sets and removals, and file flags that
// answer 0 and do nothing; a shorter longest name.
TEST(WriteShim, RacesAtTheCallNamedAndChangesThatDoNothing)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string theirs = "another program's file";
    std::ofstream(dir + "a") << "a";
    std::ofstream(dir + "f") << "old";
    ASSERT_EQ(link((dir + "f").c_str(), (dir + "f-kept").c_str()), 0);

    // made just before the first rename to n, and only then: the rename after it replaces it
    ProgramResult r = Probe({"WRITESHIM_BEFORE_RENAME=n"},
                            {"link", dir + "a", dir + "l", "rename2", dir + "a", dir + "n", "rename", dir + "a", dir + "n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "link: 0\nrename2: e17\nrename: 0\n");
    EXPECT_EQ(ReadFile(dir + "n"), "a");
    r = Probe({"WRITESHIM_BEFORE_RENAME=m"}, {"link", dir + "n", dir + "m"});
    EXPECT_EQ(r.out, "link: e17\n");
    EXPECT_EQ(ReadFile(dir + "m"), theirs);

    // swapped onto f before it is opened for writing: what is written goes into the other file
    r = Probe({"WRITESHIM_SWAP_BEFORE_OPEN=f"}, {"create", dir + "g", "open", dir + "f", "write", "XY"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "create: 0\nopen: 0\nwrite: 2\n");
    EXPECT_EQ(ReadFile(dir + "f"), "XY" + theirs.substr(2));
    EXPECT_EQ(ReadFile(dir + "f-kept"), "old");

    // a pipe swapped onto it before it is opened, for reading too, once
    r = Probe({"WRITESHIM_PIPE_BEFORE_OPEN=f"}, {"peek", dir + "f", "peek", dir + "f"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "peek: 0\npeek: 0\n");
    EXPECT_TRUE(S_ISFIFO(outputfiles::Lstat(dir + "f").st_mode));

    // a stop right after the second file made at a name: an unnamed one, or one already there, is
    // none
    std::vector<std::vector<std::string>> seen;
    ProgramRun stopped;
    stopped.whenStopped = [&](pid_t) {
        std::vector<std::string> made = FolderEntries(dir + "sub");
        std::sort(made.begin(), made.end());
        seen.push_back(made);
    };
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0755), 0);
    r = Probe({"WRITESHIM_STOP_AFTER_CREATE=2"},
              {"tmpfile", dir + "sub", "create", dir + "sub/new", "openc", dir + "n", "create", dir + "sub/new2",
               "create", dir + "sub/new3"},
              stopped);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.stops, 1);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"new", "new2"}}));

    // renames fail as set, links do not; so do syncs
    r = Probe({"WRITESHIM_RENAME_ERRNO=5", "WRITESHIM_FSYNC_ERRNO=5"},
              {"rename2", dir + "n", dir + "r", "rename", dir + "n", dir + "r", "link", dir + "n", dir + "r", "create",
               dir + "synced", "fsync"});
    EXPECT_EQ(r.out, "rename2: e5\nrename: e5\nlink: 0\ncreate: 0\nfsync: e5\n");
    EXPECT_EQ(ReadFile(dir + "r"), "a");

    // a longest name of the setting's
    r = Probe({"WRITESHIM_NAME_MAX=40"}, {"namemax", dir});
    EXPECT_EQ(r.out, "namemax: 40 40\n");
    const std::string own = std::to_string(pathconf(dir.c_str(), _PC_NAME_MAX));
    r = Probe({}, {"namemax", dir});
    EXPECT_EQ(r.out, "namemax: " + own + " " + own + "\n");

    // file flags set, refused, or answered and not set
    const struct {
        std::vector<std::string> settings;
        const char* out;
    } flags[] = {{{"WRITESHIM_SETFLAGS_NOOP=1"}, "nodump: 0 0\n"},
                 {{"WRITESHIM_SETFLAGS_ERRNO=28"}, "nodump: e28 0\n"},
                 {{}, "nodump: 0 1\n"}};
    for (const auto& f : flags) {
        r = Probe(f.settings, {"nodump", dir + "synced"});
        if (r.out == "nodump: e25\n") break;  // a file system without file flags
        EXPECT_EQ(r.out, f.out);
    }

    // answered, and nothing done
    const std::string noted = dir + "noted";
    std::ofstream(noted) << "x";
    if (setxattr(noted.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << dir << " keeps no user attributes (" << std::strerror(errno) << ")";
    r = Probe({"WRITESHIM_SETXATTR_NOOP=1", "WRITESHIM_REMOVEXATTR_NOOP=1"},
              {"set", "p", "user.other", "6b", noted, "set", "l", "user.other", "6b", noted, "set", "f", "user.other",
               "6b", noted, "remove", "p", "user.note", noted, "remove", "l", "user.note", noted, "remove", "f",
               "user.note", noted});
    EXPECT_EQ(r.out, "set: 0\nset: 0\nset: 0\nremove: 0\nremove: 0\nremove: 0\n");
    r = Probe({"WRITESHIM_REMOVEXATTR_ERRNO=5"},
              {"remove", "p", "user.note", noted, "remove", "l", "user.note", noted, "remove", "f", "user.note", noted});
    EXPECT_EQ(r.out, "remove: e5\nremove: e5\nremove: e5\n");
    char value[8];
    EXPECT_LT(getxattr(noted.c_str(), "user.other", value, sizeof value), 0);
    EXPECT_EQ(getxattr(noted.c_str(), "user.note", value, sizeof value), 4);
    if (geteuid() != 0) return;  // (giving a file one's own owner shows nothing)
    ASSERT_EQ(chown(noted.c_str(), 65534, 65534), 0);
    r = Probe({"WRITESHIM_CHOWN_NOOP=1"}, {"chown", noted, "lchown", noted, "fchown", noted, "fchownat", noted});
    EXPECT_EQ(r.out, "chown: 0\nlchown: 0\nfchown: 0\nfchownat: 0\n");
    EXPECT_EQ(outputfiles::Lstat(noted).st_uid, 65534u);
    EXPECT_EQ(outputfiles::Lstat(noted).st_gid, 65534u);
}

// A program stops right after the flush that sends the line of a frame listed, and only then:
// ofxrender, stopped after frame 1, has written that frame and not the next.
TEST(WriteShim, StopsAfterTheFramesListed)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    std::vector<std::vector<bool>> seen;  // at each stop, which of the three frames are there
    ProgramRun run;
    run.env = {"WRITESHIM_STOP_AFTER_FRAME=1,3"};
    run.preload = WRITESHIM;
    run.whenStopped = [&](pid_t) {
        seen.push_back({Exists(dir + "o.0001.png"), Exists(dir + "o.0002.png"), Exists(dir + "o.0003.png")});
    };
    const ProgramResult r = renders::Into(dir, "o.%04d.png", {"1-3"}, run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.stops, 2);
    EXPECT_EQ(seen, (std::vector<std::vector<bool>>{{true, false, false}, {true, true, true}}));

    // what is not such a line, and a list that is not one
    const std::vector<std::string> others = {"print", "frame 10: written to a", "print", "xframe 1: written to b",
                                             "print", "frame 2: written to c",  "print", "frame 1: rendered"};
    std::vector<std::string> then = others;
    then.insert(then.end(), {"print", "frame 1: written to d"});
    struct Case {
        const char* list;
        std::vector<std::string> steps;
        int stops, exitCode;
    } cases[] = {{"1", others, 0, 0}, {"1", then, 1, 0}, {"1;3", then, 0, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + std::string(c.steps == then ? ", then frame 1" : ""));
        const ProgramResult p = Probe({std::string("WRITESHIM_STOP_AFTER_FRAME=") + c.list}, c.steps);
        EXPECT_EQ(p.stops, c.stops);
        EXPECT_EQ(p.exitCode, c.exitCode) << p.err;
    }
}

}  // namespace writeshim_test
