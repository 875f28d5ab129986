// How the writer tells the file, link or folder it planned from one that took its place, on the
// file systems users render to: an overlay, whose copy-up of a file or folder is no replacement;
// file systems without birth times, where a file's handle tells a file made at a freed inode
// number from the one that had it; and, with handles turned off, each of the device, the inode
// and a link's target as the one thing that tells.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/otherusers.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/mounts.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace identity_test
{

using namespace outputfiles;

namespace
{

const char kFileReplaced[] = "the file at its name was replaced during the run, and what replaced it is left as it is";
const char kLinkReplaced[] = "the link was replaced during the run, and what replaced it is left as it is";

// Renders frames 1-3 of the built-in clip into `pattern` in folder `dir` on `branch`, with
// `settings` of writeshim's; where `change` is given, the run stops after frame 1 for it. As `user`
// where given (and then with the programs where that user reaches them).
ProgramResult Render(const std::string& dir, const std::string& pattern, const branches::Branch& branch,
                     std::vector<std::string> settings, const std::function<void()>& change,
                     const otherusers::User* user = nullptr)
{
    ProgramRun run;
    if (change) {
        settings.push_back("WRITESHIM_STOP_AFTER_FRAME=1");
        run.whenStopped = [&](pid_t) { change(); };
    }
    std::vector<std::string> args = {"--size", "16x12", "--frames", "1-3", "--output"};
    args.push_back(patterns::PatternOf(dir) + pattern);
    if (user) {
        std::string why;
        const otherusers::Setting* users = otherusers::Users(&why);
        branches::Put(branch, &run, settings, users->writeShim);
        std::vector<std::string> all = {users->vectorsBundle};
        all.insert(all.end(), args.begin(), args.end());
        return otherusers::RunAs(*user, all, run);
    }
    run.argv = {OFXRENDER, VECTORS_BUNDLE};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    branches::Put(branch, &run, settings);
    return RunProgram(run);
}

// `pattern` (a folder's path as it is, and a file name with one field "%04d") with frame `frame`'s
// number in it: the field is the last "%04d", whatever the folder's name holds.
std::string Frame(const std::string& pattern, int frame)
{
    std::string name = pattern;
    name.replace(name.rfind("%04d"), 4, "000" + std::to_string(frame));
    return name;
}

// A run refused at frame 2 with `reason`: one line, and frame 3 never written.
void ExpectRefusedAtFrame2(const ProgramResult& r, const std::string& pattern, const std::string& reason)
{
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "ofxrender: cannot write " + Frame(pattern, 2) + ": " + reason + "\n");
    EXPECT_NE(access(Frame(pattern, 3).c_str(), F_OK), 0) << "the run went on to frame 3";
}

// Makes `path` belong to uid and gid 65534, as another user's file.
void Theirs(const std::string& path) { EXPECT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path; }

// Removes the file at `path` and makes another there, which the file system gives the freed
// inode number where `sameInode` (journalled ext4 gives the lowest free number, which it is).
void MakeAgain(const std::string& path, bool sameInode)
{
    const ino_t was = Lstat(path).st_ino;
    ASSERT_EQ(unlink(path.c_str()), 0);
    PlantFrame(path);
    if (sameInode) {
        EXPECT_EQ(Lstat(path).st_ino, was) << "the file system did not give the freed inode number again";
    }
}

// The birth time of `path`, in nanoseconds.
long long BornAt(const std::string& path)
{
    struct statx sx = {};
    EXPECT_EQ(statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx), 0) << path;
    EXPECT_TRUE(sx.stx_mask & STATX_BTIME) << path;
    return sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
}

// Returns once a file made in `dir` is born later than `path`, so that a birth time tells every
// file made from then on from it: a file system's clock may move in steps of a few milliseconds,
// which is as long as a whole run.
void AfterTheBirthOf(const std::string& path, const std::string& dir)
{
    const long long born = BornAt(path);
    const std::string probe = dir + "probe";
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::ofstream(probe).close();
        const long long probed = BornAt(probe);
        unlink(probe.c_str());
        if (probed > born) return;
        usleep(1000);
    }
    ADD_FAILURE() << "the clock of the file system " << dir << " stands still";
}

}  // namespace

// What the rows below count on of their file systems: birth times where ext4 has inodes large
// enough, none on ext4 made with 128-byte inodes or on ext2; and an overlay's copy-up, which keeps a
// file's device and inode number (its birth time is the new upper file's) and leaves the lower
// layer as it was.
TEST(WriterIdentity, TheFileSystemsAreAsTheRowsTakeThem)
{
    const struct {
        std::vector<std::string> mkfs;
        bool born;
    } kinds[] = {{{}, true}, {{"-I", "128"}, false}, {{"-t", "ext2", "-I", "128"}, false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.mkfs.empty() ? "ext4" : k.mkfs.back());
        ScratchExt4 fs("", "", k.mkfs);
        if (!fs.Unavailable().empty()) GTEST_SKIP() << fs.Unavailable();
        PlantFrame(fs / "f.png");
        struct statx sx;
        ASSERT_EQ(statx(AT_FDCWD, (fs / "f.png").c_str(), 0, STATX_BTIME, &sx), 0);
        EXPECT_EQ((sx.stx_mask & STATX_BTIME) != 0, k.born);
    }

    OverlayMount overlay;
    if (!overlay.Unavailable().empty()) GTEST_SKIP() << overlay.Unavailable();
    PlantFrame(overlay.Lower() + "f.png");
    if (!overlay.Mount()) GTEST_SKIP() << overlay.Unavailable();
    const auto look = [](const std::string& path) {
        struct statx sx = {};
        EXPECT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &sx), 0) << path;
        return sx;
    };
    const struct statx was = look(overlay / "f.png");
    const std::string lowerBytes = ReadFile(overlay.Lower() + "f.png");
    std::ofstream(overlay / "f.png", std::ios::binary | std::ios::app) << "more";
    const struct statx now = look(overlay / "f.png");
    EXPECT_EQ(now.stx_ino, was.stx_ino);
    EXPECT_EQ(now.stx_dev_major, was.stx_dev_major);
    EXPECT_EQ(now.stx_dev_minor, was.stx_dev_minor);
    EXPECT_EQ(ReadFile(overlay.Lower() + "f.png"), lowerBytes);
    EXPECT_EQ(ReadFile(overlay / "f.png"), lowerBytes + "more");
}

// A container's folders: an overlay copies a file or folder of its lower layer up the first time
// it is written, and what is copied up keeps its device, inode number and handle, but not its
// birth time. Every frame is written, into folders and over frames that came with the lower
// layer; a file made again in the upper layer is still refused.
TEST(WriterIdentity, AnOverlaysCopyUpIsNoReplacement)
{
    std::string why;
    const otherusers::Setting* users = otherusers::Users(&why);
    if (!users) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        const char* pattern;                                    // in the overlay
        std::function<void(const std::string& lower)> lower;    // the lower layer, before the mount
        std::function<void(const std::string& merged)> before;  // through the overlay, before the run
        bool upperElsewhere;                                    // the upper layer on another file system
        bool otherUser;  // run by a user who owns neither the folder nor its frames
        std::function<void(const std::string& merged)> change;  // once frame 1 is written
        const char* refusal;                                    // of frame 2; null: every frame written
    };
    const auto lowerFolder = [](const std::string& l) { ASSERT_EQ(mkdir((l + "out").c_str(), 0755), 0); };
    const auto lowerFrames = [](const std::string& l) {
        ASSERT_EQ(mkdir((l + "out").c_str(), 0755), 0);
        for (int f = 1; f <= 3; ++f) PlantFrame(Frame(l + "out/o.%04d.png", f));
    };
    const Case cases[] = {
        {"new frames in a folder only the lower layer has", "out/o.%04d.png", lowerFolder, nullptr, false, false,
         nullptr, nullptr},
        {"new frames in a lower folder, the upper layer on another file system", "out/o.%04d.png", lowerFolder, nullptr,
         true, false, nullptr, nullptr},
        {"frames of the lower layer rewritten", "out/o.%04d.png", lowerFrames, nullptr, false, false, nullptr, nullptr},
        {"another user's 666 lower frames in a sticky lower folder, written in place", "shared/o.%04d.png",
         [](const std::string& l) {
             ASSERT_EQ(mkdir((l + "shared").c_str(), 0755), 0);
             ASSERT_EQ(chmod((l + "shared").c_str(), 01777), 0);
             for (int f = 1; f <= 3; ++f) {
                 const std::string frame = Frame(l + "shared/o.%04d.png", f);
                 PlantFrame(frame);
                 ASSERT_EQ(chmod(frame.c_str(), 0666), 0);
                 Theirs(frame);
             }
         },
         nullptr, false, true, nullptr, nullptr},
        {"a frame in the upper layer removed and made again", "o.%04d.png", nullptr,
         [](const std::string& m) { PlantFrame(m + "o.0002.png"); }, false, false,
         [](const std::string& m) { MakeAgain(m + "o.0002.png", false); }, kFileReplaced},
    };
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + branch.name + ")");
            std::unique_ptr<ScratchExt4> upperFs;
            if (c.upperElsewhere) {
                upperFs = std::make_unique<ScratchExt4>("", users->base);
                if (!upperFs->Unavailable().empty()) GTEST_SKIP() << upperFs->Unavailable();
            }
            OverlayMount overlay(users->base, upperFs ? upperFs->Path() : "");
            if (!overlay.Unavailable().empty()) GTEST_SKIP() << overlay.Unavailable();
            if (c.lower) c.lower(overlay.Lower());
            if (!overlay.Mount()) GTEST_SKIP() << overlay.Unavailable();
            const std::string merged = overlay.Path(), pattern = merged + c.pattern;
            if (c.before) c.before(merged);
            const ProgramResult r =
                Render(merged, c.pattern, branch, {}, c.change ? [&] { c.change(merged); } : std::function<void()>(),
                       c.otherUser ? &users->second : nullptr);
            if (c.refusal) {
                ExpectRefusedAtFrame2(r, pattern, c.refusal);
                EXPECT_FALSE(IsRendered(Frame(pattern, 2)));
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << r.err;
            for (int f = 1; f <= 3; ++f) {
                EXPECT_TRUE(IsRendered(Frame(pattern, f))) << f;
                if (c.otherUser) {
                    EXPECT_EQ(Lstat(Frame(pattern, f)).st_uid, 65534u);
                    EXPECT_EQ(Lstat(Frame(pattern, f)).st_mode & 07777, 0666u);
                }
            }
        }
}

// On scratch file systems: where there is no birth time the file's handle tells a file made at a
// frame's freed inode number from the frame; and with handles turned off (as where a file system
// gives none), each row has one thing left that tells, or none.
TEST(WriterIdentity, WhatTellsAnEntryFromOneThatTookItsPlace)
{
    struct FileSystem {
        const char* name;
        std::vector<std::string> mkfs;
        bool reusesAtOnce;  // gives a freed inode number to the next file made
    };
    // ext2 has no journal: a number freed in an earlier second is held back a while (the same
    // second's is given again), which the rows on it do not count on.
    const FileSystem ext4 = {"ext4", {}, true}, noBirth = {"ext4 -I 128", {"-I", "128"}, true},
                     ext2 = {"ext2 -I 128", {"-t", "ext2", "-I", "128"}, false};
    struct Keep {  // what a change mounts, until the run is over
        std::unique_ptr<ScratchExt4> other;
        std::unique_ptr<BindMount> bind;
    };
    struct Case {
        const char* what;
        const FileSystem& fs;
        std::vector<std::string> settings;  // writeshim's
        std::function<void(const std::string& dir)> before;
        std::function<void(const std::string& dir, const FileSystem& fs, Keep* keep)> change;
        std::function<std::string(const std::string& dir)> refusal;  // null: every frame written
        std::function<void(const std::string& dir)> check;           // after the run
    };
    const auto plantFrame2 = [](const std::string& d) { PlantFrame(d + "o.0002.png"); };
    const auto madeAgainByAnother = [](const std::string& d, const FileSystem& fs, Keep*) {
        MakeAgain(d + "o.0002.png", fs.reusesAtOnce);
        Theirs(d + "o.0002.png");
    };
    const std::vector<std::string> handles = {}, noHandles = {"WRITESHIM_NO_HANDLES=1"},
                                   olderKernel = {"WRITESHIM_NO_HANDLE_FID=1"};
    const auto fileRefusal = [](const std::string&) { return std::string(kFileReplaced); };
    const auto keptTheirs = [](const std::string& d) {
        EXPECT_FALSE(IsRendered(d + "o.0002.png"));
        EXPECT_EQ(Lstat(d + "o.0002.png").st_uid, 65534u);
    };
    const Case cases[] = {
        // the handle tells: it holds the inode's generation
        {"another user's file made at a frame's freed inode number", noBirth, handles, plantFrame2, madeAgainByAnother,
         fileRefusal, keptTheirs},
        {"another user's file made at a frame's name", ext2, handles, plantFrame2, madeAgainByAnother, fileRefusal,
         keptTheirs},
        // on a kernel that refuses AT_HANDLE_FID, a handle asked for without it
        {"another user's file at a frame's freed inode number, older kernel", noBirth, olderKernel, plantFrame2,
         madeAgainByAnother, fileRefusal, keptTheirs},
        // only the birth time tells
        {"a file made at a frame's freed inode number, without handles", ext4, noHandles,
         [](const std::string& d) {
             PlantFrame(d + "o.0002.png");
             AfterTheBirthOf(d + "o.0002.png", d);
         },
         madeAgainByAnother, fileRefusal, keptTheirs},
        // only the inode tells
        {"a frame's file replaced by another, without handles", noBirth, noHandles, plantFrame2,
         [](const std::string& d, const FileSystem&, Keep*) {
             PlantFrame(d + "other.png");
             Theirs(d + "other.png");
             ASSERT_EQ(rename((d + "other.png").c_str(), (d + "o.0002.png").c_str()), 0);
         },
         fileRefusal, keptTheirs},
        // only the target tells
        {"a link re-pointed at its freed inode number, without handles", noBirth, noHandles,
         [](const std::string& d) {
             PlantFrame(d + "a.png");
             PlantFrame(d + "b.png");
             Link("a.png", d + "o.0002.png");
         },
         [](const std::string& d, const FileSystem&, Keep*) {
             const ino_t was = Lstat(d + "o.0002.png").st_ino;
             ASSERT_EQ(unlink((d + "o.0002.png").c_str()), 0);
             Link("b.png", d + "o.0002.png");
             EXPECT_EQ(Lstat(d + "o.0002.png").st_ino, was) << "the link did not take the freed inode number";
         },
         [](const std::string&) { return std::string(kLinkReplaced); },
         [](const std::string& d) {
             EXPECT_FALSE(IsRendered(d + "a.png"));
             EXPECT_FALSE(IsRendered(d + "b.png"));
         }},
        // only the device tells: every ext4 root is inode 2 of generation 0, and these have no
        // birth time
        {"the folder swapped for another file system's root at its path", noBirth, noHandles, nullptr,
         [](const std::string& d, const FileSystem& fs, Keep* keep) {
             keep->other = std::make_unique<ScratchExt4>("", "", fs.mkfs);
             ASSERT_EQ(keep->other->Unavailable(), "");
             keep->bind = std::make_unique<BindMount>(keep->other->Path(), d);
             ASSERT_EQ(keep->bind->Unavailable(), "");
         },
         [](const std::string& d) {
             return "its folder " + d.substr(0, d.size() - 1) + " was replaced during the run";
         },
         [](const std::string& d) { EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"lost+found"}); }},
        // Nothing tells: with neither a handle nor a birth time, a file made at a frame's freed
        // inode number is taken for the frame, and written over.
        {"a file made at a frame's freed inode number, with neither handles nor birth times", noBirth, noHandles,
         plantFrame2, madeAgainByAnother, nullptr,
         [](const std::string& d) { EXPECT_TRUE(IsRendered(d + "o.0002.png")); }},
    };
    for (const branches::Branch& branch : branches::Both())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (" + c.fs.name + ", " + branch.name + ")");
            ScratchExt4 fs("", "", c.fs.mkfs);
            if (!fs.Unavailable().empty()) GTEST_SKIP() << fs.Unavailable();
            const std::string dir = fs.Path(), pattern = dir + "o.%04d.png";
            if (c.before) c.before(dir);
            Keep keep;
            const ProgramResult r = Render(dir, "o.%04d.png", branch, c.settings, [&] { c.change(dir, c.fs, &keep); });
            EXPECT_EQ(r.stops, 1);
            if (c.refusal) {
                ExpectRefusedAtFrame2(r, pattern, c.refusal(dir));
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
            c.check(dir);
        }
}

}  // namespace identity_test
