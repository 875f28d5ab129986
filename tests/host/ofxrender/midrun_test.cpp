// What changes at a frame's name between the plan, before the first render, and the frame's write:
// each frame is written from what stands at its name when it is written. A mode or owner changed
// meanwhile is the one the frame keeps; a file, link or folder that is no longer the one planned,
// or a file made where there was none, is left as it is, and the run ends there with one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/renders.h"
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
    for (const branches::Branch& branch : branches::Both())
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

}  // namespace midrun_test
