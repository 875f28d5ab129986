// What changes at a frame's name between the plan, before the first render, and the frame's write:
// each frame is written from what stands at its name when it is written. A mode or owner changed
// meanwhile is the one the frame keeps; a file, link or folder that is no longer the one planned,
// or a file made where there was none, is left as it is, and the run ends there with one line.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace midrun_test
{

using namespace outputfiles;

namespace
{

// Renders frames 1-3 of the built-in clip into `pattern`, an output pattern in the folder `dir`,
// stopping after frame 1 for `change` to change the folder.
ProgramResult RenderChangedAfterFrame1(const std::string& dir, const std::string& pattern,
                                       const std::function<void(pid_t)>& change, const branches::Branch& branch)
{
    ProgramRun run;
    branches::Put(branch, &run, {"WRITESHIM_STOP_AFTER_FRAME=1"});
    run.whenStopped = change;
    return renders::Into(dir, pattern, {"1-3"}, run);
}

struct Case {
    const char* what;
    const char* pattern;                                        // the output, in the case's folder
    std::function<void(const std::string& dir)> before;         // the folder when the run begins
    std::function<void(const std::string& dir, pid_t)> change;  // once frame 1 is written
    // after "cannot write DIR/NAME: " for frame 2; null where every frame is written, and for a
    // folder replaced, whose message names the folder (made below)
    const char* refusal;
    std::function<void(const std::string& dir)> check;  // the folder after the run
};

}  // namespace

TEST(MidRun, EachFrameIsWrittenFromWhatStandsAtItsNameThen)
{
    const bool root = geteuid() == 0;
    const int kStaleNames = 99;
    // what another user (nobody, where the test is root) makes
    auto theirs = [root](const std::string& path) {
        if (root) {
            EXPECT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
        }
    };
    const std::vector<Case> cases = {
        {"a mode changed before the frame", "o.%04d.png",
         [](const std::string& d) {
             for (const char* f : {"o.0001.png", "o.0002.png", "o.0003.png"}) PlantFrame(d + f);
         },
         [](const std::string& d, pid_t) { ASSERT_EQ(chmod((d + "o.0003.png").c_str(), 0600), 0); }, nullptr,
         [](const std::string& d) {
             EXPECT_EQ(Lstat(d + "o.0003.png").st_mode & 07777, 0600u);
             EXPECT_TRUE(IsRendered(d + "o.0003.png"));
         }},
        {"a file made at a new frame's name, with a second link", "o.%04d.png", nullptr,
         [&](const std::string& d, pid_t) {
             PlantFrame(d + "o.0002.png");
             theirs(d + "o.0002.png");
             ASSERT_EQ(link((d + "o.0002.png").c_str(), (d + "keep.png").c_str()), 0);
         },
         "a file was made at its name during the run, and is left as it is",
         [&](const std::string& d) {
             EXPECT_EQ(Lstat(d + "o.0002.png").st_nlink, 2u);
             EXPECT_FALSE(IsRendered(d + "o.0002.png"));
             if (root) {
                 EXPECT_EQ(Lstat(d + "o.0002.png").st_uid, 65534u);
             }
         }},
        {"a link re-pointed", "o.%04d.png",
         [](const std::string& d) {
             PlantFrame(d + "a.png");
             PlantFrame(d + "b.png");
             Link("a.png", d + "o.0002.png");
         },
         [](const std::string& d, pid_t) {
             ASSERT_EQ(unlink((d + "o.0002.png").c_str()), 0);
             Link("b.png", d + "o.0002.png");
         },
         "the link was replaced during the run, and what replaced it is left as it is",
         [](const std::string& d) {
             EXPECT_FALSE(IsRendered(d + "a.png"));
             EXPECT_FALSE(IsRendered(d + "b.png"));
         }},
        {"a link to a device re-pointed to a file", "n.%04d.png",
         [](const std::string& d) {
             PlantFrame(d + "victim.png");
             Link(DeviceNode(d, "/dev/null"), d + "n.0002.png");
         },
         [](const std::string& d, pid_t) {
             ASSERT_EQ(unlink((d + "n.0002.png").c_str()), 0);
             Link("victim.png", d + "n.0002.png");
         },
         "the link was replaced during the run, and what replaced it is left as it is",
         [](const std::string& d) { EXPECT_FALSE(IsRendered(d + "victim.png")); }},
        {"the folder swapped for another", "out/o.%04d.png",
         [](const std::string& d) { ASSERT_EQ(mkdir((d + "out").c_str(), 0755), 0); },
         [](const std::string& d, pid_t) {
             ASSERT_EQ(rename((d + "out").c_str(), (d + "old").c_str()), 0);
             ASSERT_EQ(mkdir((d + "out").c_str(), 0755), 0);
         },
         nullptr,  // (its own message, below)
         [](const std::string& d) {
             EXPECT_TRUE(FolderEntries(d + "out").empty());
             EXPECT_EQ(FolderEntries(d + "old"), std::vector<std::string>{"o.0001.png"});
         }},
        {"the folder removed and made again (its inode number taken again)", "out/o.%04d.png",
         [](const std::string& d) { ASSERT_EQ(mkdir((d + "out").c_str(), 0755), 0); },
         [](const std::string& d, pid_t) {
             ASSERT_EQ(unlink((d + "out/o.0001.png").c_str()), 0);
             ASSERT_EQ(rmdir((d + "out").c_str()), 0);
             ASSERT_EQ(mkdir((d + "out").c_str(), 0755), 0);
         },
         nullptr,  // (its own message, below)
         [](const std::string& d) { EXPECT_TRUE(FolderEntries(d + "out").empty()); }},
        {"a frame's file removed and made again", "o.%04d.png",
         [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [](const std::string& d, pid_t) {
             ASSERT_EQ(unlink((d + "o.0002.png").c_str()), 0);
             PlantFrame(d + "o.0002.png");
         },
         "the file at its name was replaced during the run, and what replaced it is left as it is",
         [](const std::string& d) { EXPECT_FALSE(IsRendered(d + "o.0002.png")); }},
        {"a frame's file replaced by another", "o.%04d.png", [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [](const std::string& d, pid_t) {
             PlantFrame(d + "other.png");
             ASSERT_EQ(rename((d + "other.png").c_str(), (d + "o.0002.png").c_str()), 0);
         },
         "the file at its name was replaced during the run, and what replaced it is left as it is",
         [](const std::string& d) { EXPECT_FALSE(IsRendered(d + "o.0002.png")); }},
        {"a frame's file removed", "o.%04d.png", [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [](const std::string& d, pid_t) { ASSERT_EQ(unlink((d + "o.0002.png").c_str()), 0); },
         "the file at its name was removed during the run",
         [](const std::string& d) { EXPECT_TRUE(FolderEntries(d).size() == 1u); }},
        {"a second link made to a frame", "o.%04d.png", [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [](const std::string& d, pid_t) { ASSERT_EQ(link((d + "o.0002.png").c_str(), (d + "keep.png").c_str()), 0); },
         nullptr,
         [](const std::string& d) {
             // written in place: the other link has the frame too
             EXPECT_EQ(Lstat(d + "o.0002.png").st_nlink, 2u);
             EXPECT_TRUE(IsRendered(d + "keep.png"));
         }},
        {"stale files at the hidden names the writer would take", "o.%04d.png",
         [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [&](const std::string& d, pid_t pid) {
             // The run's hidden names count up from 0 (".o.0002.png.partial-PID-N"), and a frame
             // tries up to 100 of them from where the count stands. With the first 99 taken, the
             // first that frame 2 tries is one of them whatever frame 1 took (one), and a free one
             // (N = 99) is still within its tries.
             for (int n = 0; n < kStaleNames; ++n) {
                 const std::string stale = d + ".o.0002.png.partial-" + std::to_string(pid) + "-" + std::to_string(n);
                 std::ofstream(stale, std::ios::binary) << "another run's bytes";
                 ASSERT_EQ(chmod(stale.c_str(), 0666), 0);
                 theirs(stale);
             }
         },
         nullptr,
         [&, root](const std::string& d) {
             EXPECT_TRUE(IsRendered(d + "o.0002.png"));
             int stale = 0;
             for (const std::string& name : FolderEntries(d))
                 if (name.rfind(".o.0002.png.partial-", 0) == 0) {
                     ++stale;
                     EXPECT_EQ(ReadFile(d + name), "another run's bytes") << name;
                     EXPECT_EQ(Lstat(d + name).st_mode & 07777, 0666u) << name;
                     if (root) {
                         EXPECT_EQ(Lstat(d + name).st_uid, 65534u) << name;
                     }
                 }
             EXPECT_EQ(stale, kStaleNames);
             EXPECT_EQ(FolderEntries(d).size(), 3u + kStaleNames);  // and the three frames
         }},
        {"every hidden name the writer would take is another's", "o.%04d.png",
         [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
         [&](const std::string& d, pid_t pid) {
             // frame 2 would take the run's second to hundred-and-first: it tries a hundred
             for (int n = 1; n <= 100; ++n) {
                 const std::string stale = d + ".o.0002.png.partial-" + std::to_string(pid) + "-" + std::to_string(n);
                 std::ofstream(stale, std::ios::binary) << "another run's bytes";
             }
         },
         "File exists",
         [](const std::string& d) {
             EXPECT_FALSE(IsRendered(d + "o.0002.png"));
             std::size_t stale = 0;
             for (const std::string& name : FolderEntries(d))
                 if (name.rfind(".o.0002.png.partial-", 0) == 0) {
                     EXPECT_EQ(ReadFile(d + name), "another run's bytes") << name;
                     ++stale;
                 }
             EXPECT_EQ(stale, 100u) << "a file the writer did not make was taken away";
         }},
    };
    std::vector<Case> all = cases;
    if (root)
        all.push_back(
            {"an owner changed before the frame", "o.%04d.png",
             [](const std::string& d) { PlantFrame(d + "o.0002.png"); },
             [](const std::string& d, pid_t) { ASSERT_EQ(chown((d + "o.0002.png").c_str(), 65534, 65534), 0); },
             nullptr,
             [](const std::string& d) {
                 EXPECT_EQ(Lstat(d + "o.0002.png").st_uid, 65534u);
                 EXPECT_EQ(Lstat(d + "o.0002.png").st_gid, 65534u);
                 EXPECT_TRUE(IsRendered(d + "o.0002.png"));
             }});
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : all) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            TempFolder folder;
            const std::string dir = folder.Path();
            if (c.before) c.before(dir);
            const ProgramResult r = RenderChangedAfterFrame1(
                dir, c.pattern, [&](pid_t pid) { c.change(dir, pid); }, branch);
            EXPECT_EQ(r.stops, 1);
            std::string name = c.pattern;
            name.replace(name.find("%04d"), 4, "0002");
            const bool swapped = std::string(c.what).find("folder") != std::string::npos;
            if (c.refusal || swapped) {
                EXPECT_EQ(r.exitCode, 1) << r.err;
                const std::string reason =
                    swapped ? "its folder " + dir + "out was replaced during the run" : std::string(c.refusal);
                EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + name + ": " + reason + "\n");
                name.replace(name.find("0002"), 4, "0003");
                EXPECT_NE(access((dir + name).c_str(), F_OK), 0) << "the run went on to frame 3";
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
            c.check(dir);
        }
}

// What changes at a frame's name while the frame is written (the run stopped part-way through its
// bytes) is seen before the frame takes the name: it is left as it is, and the frame is not put in
// its place.
TEST(MidRun, WhatChangesWhileAFrameIsWrittenIsLeftAsItIs)
{
    const struct {
        const char* what;
        bool frameBefore;  // o.0001.png stands when the run begins
        const char* refusal;
    } cases[] = {
        {"a frame's file replaced by another", true,
         "the file at its name was replaced during the run, and what replaced it is left as it is"},
        {"a file made at a new frame's name", false,
         "a file was made at its name during the run, and is left as it is"},
    };
    // (and on a drive where a new frame takes its name by replacing an empty file of the writer's)
    std::vector<branches::Branch> drives = branches::Both();
    drives.push_back({"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}});
    for (const branches::Branch& branch : drives)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            TempFolder folder;
            const std::string dir = folder.Path();
            if (c.frameBefore) PlantFrame(dir + "o.0001.png");
            ProgramRun run;
            branches::Put(branch, &run, {"WRITESHIM_SIGNAL_ON_WRITE=19"});  // SIGSTOP, part-way
            run.whenStopped = [&](pid_t) {
                std::ofstream(dir + "other.png", std::ios::binary) << "another program's file";
                ASSERT_EQ(rename((dir + "other.png").c_str(), (dir + "o.0001.png").c_str()), 0);
            };
            const ProgramResult r = renders::Into(dir, "o.%04d.png", {}, run);
            EXPECT_EQ(r.stops, 1);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + "o.0001.png: " + c.refusal + "\n");
            EXPECT_EQ(ReadFile(dir + "o.0001.png"), "another program's file");
            EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"o.0001.png"});
        }
}

// What another program does in the moment between the writer's last look at a frame's name and
// its call (met at that call: writeshim acts just before it) is left as it is: a file made at a new
// frame's name just before the frame takes it, however the drive lets it take a name; a file
// swapped onto a frame, or onto the device a link leads to, just before it is opened to be written
// in place.
TEST(MidRun, WhatComesJustBeforeTheWritersCallIsLeftAsItIs)
{
    const char kTheirs[] = "another program's file";  // what writeshim makes
    const bool root = geteuid() == 0;
    const std::vector<branches::Branch> renamesOneWay = {
        {"no rename flags, hard links", {"WRITESHIM_NO_RENAME_FLAGS=1"}},
        {"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}},
    };
    std::vector<branches::Branch> everyDrive = branches::All();
    everyDrive.insert(everyDrive.end(), renamesOneWay.begin(), renamesOneWay.end());
    struct Case {
        const char* what;
        std::vector<branches::Branch> branches;
        std::vector<std::string> settings;            // writeshim's, besides the branch's
        std::function<void(const std::string& dir)> before;
        std::string frame;                            // the name given, in the case's folder
        std::string refusal;                          // after "cannot write DIR/FRAME: "
        std::function<void(const std::string& dir)> check;
        std::function<void(const std::string& dir)> whenStopped = nullptr;  // where a setting stops the run
    };
    const auto onlyTheirs = [&](const std::string& d) {
        EXPECT_EQ(ReadFile(d + "o.0001.png"), kTheirs);
        EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"o.0001.png"});
    };
    const auto linked = [](const std::string& d) {
        PlantFrame(d + "o.0001.png");
        ASSERT_EQ(link((d + "o.0001.png").c_str(), (d + "keep.png").c_str()), 0);
    };
    const auto swappedOntoLinked = [&](const std::string& d) {
        EXPECT_EQ(ReadFile(d + "o.0001.png"), kTheirs);
        EXPECT_FALSE(IsRendered(d + "keep.png"));
        EXPECT_EQ(Lstat(d + "keep.png").st_nlink, 1u);
        EXPECT_EQ(FolderEntries(d).size(), 2u);
    };
    const char kMade[] = "a file was made at its name during the run, and is left as it is";
    const char kSwapped[] = "the file at its name was replaced during the run, and what replaced it is left as it is";
    std::vector<Case> cases = {
        {"a file made at a new frame's name just before it is put", everyDrive, {"WRITESHIM_BEFORE_RENAME=o.0001.png"},
         nullptr, "o.0001.png", kMade, onlyTheirs},
        // on a drive that neither renames without replacing nor links, the name is taken first by an
        // empty file of the writer's: one swapped in for that, right after it is made, is left too
        {"a file swapped onto the empty file a new frame takes its name with", {renamesOneWay[1]},
         {"WRITESHIM_STOP_AFTER_CREATE=2"}, nullptr, "o.0001.png", kMade, onlyTheirs,
         [&](const std::string& d) {
             std::ofstream(d + "other.png", std::ios::binary) << kTheirs;
             ASSERT_EQ(rename((d + "other.png").c_str(), (d + "o.0001.png").c_str()), 0);
         }},
        {"a file swapped onto a frame with a second link, just before it is opened", branches::Both(),
         {"WRITESHIM_SWAP_BEFORE_OPEN=o.0001.png"}, linked, "o.0001.png", kSwapped, swappedOntoLinked},
        // a pipe that no one opens never holds the run (nor the signals it holds meanwhile)
        {"a pipe swapped onto a frame with a second link, just before it is opened", branches::Both(),
         {"WRITESHIM_PIPE_BEFORE_OPEN=o.0001.png"}, linked, "o.0001.png", kSwapped,
         [](const std::string& d) {
             EXPECT_TRUE(S_ISFIFO(Lstat(d + "o.0001.png").st_mode));
             EXPECT_FALSE(IsRendered(d + "keep.png"));
             EXPECT_EQ(FolderEntries(d).size(), 2u);
         }},
        {"a pipe swapped onto a frame, just before it is opened to be read for its replacement", branches::Both(),
         {"WRITESHIM_PIPE_BEFORE_OPEN=o.0001.png"}, [](const std::string& d) { PlantFrame(d + "o.0001.png"); },
         "o.0001.png", kSwapped,
         [](const std::string& d) {
             EXPECT_TRUE(S_ISFIFO(Lstat(d + "o.0001.png").st_mode));
             EXPECT_EQ(FolderEntries(d).size(), 1u);
         }},
        // the replacement cannot be given the frame's attribute, so the frame is written in place
        {"a file swapped onto a frame written in place for want of a match, just before it is opened",
         branches::Both(),
         {"WRITESHIM_SWAP_BEFORE_OPEN=o.0001.png", "WRITESHIM_SETXATTR_ERRNO=95"},
         [](const std::string& d) {
             PlantFrame(d + "o.0001.png");
             ASSERT_EQ(setxattr((d + "o.0001.png").c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
         },
         "o.0001.png", kSwapped, onlyTheirs},
    };
    if (root) {
        // an append-only folder, where a new frame is linked at its name once whole
        cases.push_back({"a file made at a new frame's name in an append-only folder, just before it is linked",
                         {branches::All()[0]},
                         {"WRITESHIM_BEFORE_RENAME=o.0001.png"},
                         nullptr,
                         "o.0001.png",
                         kMade,
                         onlyTheirs});
    }
    // (a device node of the test's own, where the test folder takes one)
    TempFolder devices;
    if (DeviceNode(devices.Path(), "/dev/null") == devices / "device-null") {
        cases.push_back({"a file swapped onto the device a link leads to, just before it is opened",
                         {branches::All()[0]},
                         {"WRITESHIM_SWAP_BEFORE_OPEN=device-null"},
                         [](const std::string& d) {
                             ASSERT_EQ(DeviceNode(d, "/dev/null"), d + "device-null");
                             Link("device-null", d + "n.0001.png");
                         },
                         "n.0001.png",
                         "the device it leads to was replaced during the run, and what replaced it is left as it is",
                         [&](const std::string& d) { EXPECT_EQ(ReadFile(d + "device-null"), kTheirs); }});
    }
    for (const Case& c : cases)
        for (const branches::Branch& branch : c.branches) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            TempFolder folder;
            const std::string dir = folder.Path();
            if (c.before) c.before(dir);
            std::unique_ptr<FileFlags> appendOnly;
            if (std::string(c.what).find("append-only") != std::string::npos) {
                appendOnly = std::make_unique<FileFlags>(dir, FS_APPEND_FL);
                if (!appendOnly->Unavailable().empty()) GTEST_SKIP() << appendOnly->Unavailable();
            }
            std::string pattern = c.frame;
            pattern.replace(pattern.find("0001"), 4, "%04d");
            ProgramRun run;
            run.argv = {OFXRENDER, VECTORS_BUNDLE, "--size", "16x12", "--frames", "1",
                        "--output", patterns::PatternOf(dir) + pattern};
            branches::Put(branch, &run, c.settings);
            if (c.whenStopped) run.whenStopped = [&](pid_t) { c.whenStopped(dir); };
            run.hangLimit = std::chrono::seconds(60);  // a run held for ever fails soon
            const ProgramResult r = RunProgram(run);
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.stops, c.whenStopped ? 1 : 0);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + c.frame + ": " + c.refusal + "\n");
            appendOnly.reset();
            c.check(dir);
        }
}

// What the plan refuses before frame 1 is refused at a frame's write too, where it came about
// during the run: a frame made read-only by its owner (never written over by a rename that its
// mode does not stop), made immutable or append-only; a folder that takes no new files. (A file
// mounted on a frame's name is another file there, refused as such.) Where the plan would have written in place (a folder made append-only), so does the
// write.
TEST(MidRun, WhatThePlanRefusesIsRefusedWhenItComesDuringTheRun)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        bool asRoot;  // else as a user with no rights of their own (or the test's own user)
        const char* pattern;
        std::function<void(const std::string& dir, const otherusers::User&)> before;
        std::function<std::shared_ptr<void>(const std::string& dir)> change;  // what it holds lasts the case
        const char* refusal;  // after "cannot write DIR/NAME: " for frame 2; null where all are written
        std::function<void(const std::string& dir)> check;
    };
    const auto frames = [](const std::string& d, const otherusers::User& user) {
        for (const char* f : {"o.0001.png", "o.0002.png", "o.0003.png"}) {
            PlantFrame(d + f);
            otherusers::Own(d + f, user);
        }
    };
    const auto notWritten = [](const std::string& d) {
        EXPECT_FALSE(IsRendered(d + "o.0002.png"));
        EXPECT_FALSE(IsRendered(d + "o.0003.png"));
        EXPECT_EQ(FolderEntries(d).size(), 3u);
    };
    std::vector<Case> cases = {
        {"a frame made read-only by its owner", false, "o.%04d.png", frames,
         [](const std::string& d) {
             EXPECT_EQ(chmod((d + "o.0002.png").c_str(), 0444), 0);
             return nullptr;
         },
         "Permission denied", notWritten},
        {"its folder made to take no new files", false, "sub/o.%04d.png",
         [](const std::string& d, const otherusers::User& user) {
             ASSERT_EQ(mkdir((d + "sub").c_str(), 0755), 0);
             otherusers::Own(d + "sub", user);
         },
         [](const std::string& d) {
             EXPECT_EQ(chmod((d + "sub").c_str(), 0555), 0);
             return nullptr;
         },
         "its folder takes no new files: Permission denied",
         [](const std::string& d) {
             EXPECT_EQ(FolderEntries(d + "sub"), std::vector<std::string>{"o.0001.png"});
             EXPECT_EQ(chmod((d + "sub").c_str(), 0755), 0);
         }},
    };
    // (which root would search all the same)
    cases.push_back({"its folder closed to the user", false, "sub/o.%04d.png",
                     [](const std::string& d, const otherusers::User& user) {
                         ASSERT_EQ(mkdir((d + "sub").c_str(), 0755), 0);
                         PlantFrame(d + "sub/o.0002.png");
                         otherusers::Own(d + "sub", user);
                         otherusers::Own(d + "sub/o.0002.png", user);
                     },
                     [](const std::string& d) {
                         EXPECT_EQ(chmod((d + "sub").c_str(), 0600), 0);
                         return nullptr;
                     },
                     "Permission denied",
                     [](const std::string& d) {
                         EXPECT_EQ(chmod((d + "sub").c_str(), 0755), 0);
                         EXPECT_FALSE(IsRendered(d + "sub/o.0002.png"));
                     }});
    if (root) {
        const auto flag = [](int flag) {
            return [flag](const std::string& d) {
                auto set = std::make_shared<FileFlags>(d + "o.0002.png", flag);
                EXPECT_EQ(set->Unavailable(), "");
                return set;
            };
        };
        cases.push_back({"a frame made immutable", true, "o.%04d.png", frames, flag(FS_IMMUTABLE_FL),
                         "it is immutable (chattr +i)", notWritten});
        cases.push_back({"a frame made append-only", true, "o.%04d.png", frames, flag(FS_APPEND_FL),
                         "it is append-only (chattr +a)", notWritten});
        cases.push_back({"a frame with a second link made immutable", true, "o.%04d.png",
                         [&](const std::string& d, const otherusers::User& user) {
                             frames(d, user);
                             ASSERT_EQ(link((d + "o.0002.png").c_str(), (d + "keep.png").c_str()), 0);
                         },
                         flag(FS_IMMUTABLE_FL), "it is immutable (chattr +i)",
                         [](const std::string& d) {
                             EXPECT_FALSE(IsRendered(d + "o.0002.png"));
                             EXPECT_EQ(FolderEntries(d).size(), 4u);
                         }});
        // a link that leads nowhere, which the plan replaces, in a folder that came to keep it
        const auto danglingLink = [](const std::string& d, const otherusers::User& user) {
            ASSERT_EQ(mkdir((d + "sub").c_str(), 0777), 0);
            ASSERT_EQ(chmod((d + "sub").c_str(), 0777), 0);
            Link("gone.png", d + "sub/o.0002.png");
            otherusers::Own(d + "sub/o.0002.png", user);
        };
        const auto linkKept = [](const std::string& d) {
            EXPECT_TRUE(S_ISLNK(Lstat(d + "sub/o.0002.png").st_mode));
            EXPECT_EQ(FolderEntries(d + "sub").size(), 2u);
        };
        cases.push_back({"its folder made sticky, with root's link that leads nowhere", false, "sub/o.%04d.png",
                         [&](const std::string& d, const otherusers::User&) { danglingLink(d, {}); },
                         [](const std::string& d) {
                             EXPECT_EQ(chmod((d + "sub").c_str(), 01777), 0);
                             return nullptr;
                         },
                         "the link at its name is another user's, in a sticky folder", linkKept});
        cases.push_back({"its folder made append-only, with a link that leads nowhere", true, "sub/o.%04d.png",
                         danglingLink,
                         [](const std::string& d) {
                             auto set = std::make_shared<FileFlags>(d + "sub", FS_APPEND_FL);
                             EXPECT_EQ(set->Unavailable(), "");
                             return set;
                         },
                         "its folder is append-only (chattr +a), and keeps the link at its name", linkKept});
        cases.push_back({"its folder made append-only", true, "o.%04d.png", frames,
                         [](const std::string& d) {
                             auto set = std::make_shared<FileFlags>(d, FS_APPEND_FL);
                             EXPECT_EQ(set->Unavailable(), "");
                             return set;
                         },
                         nullptr,
                         [](const std::string& d) {
                             // each written in place, and nothing left that the folder cannot lose
                             EXPECT_TRUE(IsRendered(d + "o.0002.png"));
                             EXPECT_TRUE(IsRendered(d + "o.0003.png"));
                             EXPECT_EQ(FolderEntries(d).size(), 3u);
                         }});
    }
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            const otherusers::User user = c.asRoot ? otherusers::User() : users->first;
            const auto folder = otherusers::SharedFolder(*users);
            const std::string dir = folder->Path();
            otherusers::Own(dir, user);
            c.before(dir, user);
            std::shared_ptr<void> held;
            ProgramRun run;
            branches::Put(branch, &run, {"WRITESHIM_STOP_AFTER_FRAME=1"}, users->writeShim);
            run.whenStopped = [&](pid_t) { held = c.change(dir); };
            const ProgramResult r = otherusers::RunAs(
                user, {users->vectorsBundle, "--size", "16x12", "--frames", "1-3", "--output", patterns::PatternOf(dir) + c.pattern},
                run);
            EXPECT_EQ(r.stops, 1);
            if (c.refusal) {
                std::string name = c.pattern;
                name.replace(name.find("%04d"), 4, "0002");
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + name + ": " + c.refusal + "\n");
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
            c.check(dir);
            held.reset();
        }
}

}  // namespace midrun_test
