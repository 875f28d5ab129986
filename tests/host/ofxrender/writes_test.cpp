// ofxrender's frame patterns and writes: every frame-number field of a pattern takes the frame
// number; each frame's file is planned once, before the first render; a frame replaced goes into
// place whole or not at all, keeping what a user sees of the file it replaces, and a file that a
// replace would change otherwise is written in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/outputplan.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/host/ofxrender/branches.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/fileflags.h"
#include "tests/support/mounts.h"
#include "tests/support/posixacl.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace writes_test
{

using namespace outputfiles;

namespace
{

ProgramResult RenderVectors(const std::vector<std::string>& args, ProgramRun run = {})
{
    run.argv = {OFXRENDER, VECTORS_BUNDLE};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.hangLimit = std::chrono::seconds(60);  // a writer that tries for ever fails soon
    return RunProgram(run);
}

std::string In(const std::string& dir) { return patterns::PatternOf(dir); }

void MakeFolders(const std::string& dir, std::initializer_list<const char*> names)
{
    for (const char* n : names) ASSERT_EQ(mkdir((dir + n).c_str(), 0755), 0) << n;
}

// The built-in clip's frames 1 and 2 at 16x12 (with `args` more), as ofxrender writes them into
// files of the extension `ext`.
std::vector<std::string> Reference(const std::vector<std::string>& args = {}, const std::string& ext = ".png")
{
    TempFolder folder;
    const ProgramResult r = renders::Into(folder.Path(), "r.%04d" + ext, {"1-2", "16x12", args});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {ReadFile(folder / ("r.0001" + ext)), ReadFile(folder / ("r.0002" + ext))};
}

}  // namespace

TEST(Writes, EveryFrameFieldOfAPatternTakesTheFrameNumber)
{
    EXPECT_EQ(ofxrender::ExpandPattern("shot/%04d/f.%02d.%d.png", 7), "shot/0007/f.07.7.png");
    // "%%" is a "%" of the name, never part of a field; a lone "%" stands as it is
    EXPECT_EQ(ofxrender::ExpandPattern("100%%_%%04d/%%%04d.png", 7), "100%_%04d/%0007.png");
    EXPECT_EQ(ofxrender::ExpandPattern("a%%%%d.%d.png", 7), "a%%d.7.png");
    EXPECT_EQ(ofxrender::ExpandPattern("50%_%%.png", 7), "50%_%.png");
    EXPECT_TRUE(ofxrender::FrameFields("%%04d.png").empty());
    // the widest frame numbers whole, at any width; a width of ten digits or more is wider than any
    // taken, never the small number it wraps to
    EXPECT_EQ(ofxrender::ExpandPattern("o.%04d.png", -9999999), "o.-9999999.png");
    EXPECT_EQ(ofxrender::ExpandPattern("o.%07d.%d.png", -9999999), "o.-9999999.-9999999.png");
    for (const char* wide : {"%2147483648d", "%4294967297d", "%99999999999999999999d"})
        EXPECT_GT(ofxrender::FrameFields(std::string("a.") + wide + ".png").at(0).width, 16) << wide;

    // the same two-field pattern for the Source, the vectors and the output, in folders whose own
    // names hold what would be fields
    TempFolder folder;
    const std::string dir = folder / "at%04d_%d/";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    MakeFolders(dir, {"0001", "0002", "0003", "o", "o/0001", "o/0002"});
    for (int t = 1; t <= 3; ++t) {
        std::string error;
        const ofxrender::Image img = ofxrender::SyntheticFrame(16, 12, t);
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(In(dir) + "%04d/s.%04d.png", t), img, testhost::Depth::Byte, &error))
            << error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(In(dir) + "%04d/v.%04d.png", t), img, testhost::Depth::Byte, &error))
            << error;
    }
    const ProgramResult r = RenderVectors({"--source", In(dir) + "%04d/s.%04d.png", "--clip",
                                           "Motion Vectors=" + In(dir) + "%04d/v.%04d.png", "--frames", "1-2",
                                           "--output", In(dir) + "o/%04d/f.%04d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(IsRendered(dir + "o/0001/f.0001.png"));
    EXPECT_TRUE(IsRendered(dir + "o/0002/f.0002.png"));
    EXPECT_EQ(FolderEntries(dir + "o/0001").size(), 1u);
    EXPECT_EQ(FolderEntries(dir + "o/0002").size(), 1u);
}

// A frame named in the root folder itself ("/o.png") is planned there, as any other (only planned:
// no test writes into the machine's root).
TEST(Writes, AFrameInTheRootFolderIsPlannedThere)
{
    const std::string name = ".ofxrender-plan-" + std::to_string(getpid()) + ".png";
    ASSERT_NE(access(("/" + name).c_str(), F_OK), 0);
    ofxrender::OutputPlan plan;
    std::string error;
    const bool planned = ofxrender::PlanAlone("/" + name, &plan, &error);
    if (access("/", W_OK) != 0) {
        // (a user who may not write there hears of the folder)
        EXPECT_FALSE(planned);
        EXPECT_EQ(error, "cannot write /" + name + ": cannot write in the folder /: Permission denied");
        return;
    }
    ASSERT_TRUE(planned) << error;
    EXPECT_EQ(plan.file.folder, "/");
    EXPECT_EQ(plan.file.name, name);
    EXPECT_FALSE(plan.file.exists);
    EXPECT_EQ(plan.way, ofxrender::WriteWay::MakeNew);
}

// A frame's name that is a link: where it leads to a file, that file takes the frame; where it
// leads nowhere when the run begins, the link itself is replaced, even once an earlier frame of
// the run stands where it leads (a "hold frame" link whose frame was deleted for a re-render). A
// device takes every frame it is given.
TEST(Writes, LinksLeadTheFrameToTheirFileOrAreReplaced)
{
    const std::vector<std::string> frames = Reference();
    TempFolder folder;
    const std::string dir = folder.Path();
    PlantFrame(dir + "real.png");
    ASSERT_EQ(symlink("real.png", (dir + "w.0001.png").c_str()), 0);
    ASSERT_EQ(symlink("missing/x.png", (dir + "w.0002.png").c_str()), 0);
    ASSERT_EQ(symlink("h.0001.png", (dir + "h.0002.png").c_str()), 0);
    TempFolder devices;
    const std::string null = DeviceNode(devices.Path(), "/dev/null");
    ASSERT_EQ(symlink(null.c_str(), (dir + "n.0001.png").c_str()), 0);
    ASSERT_EQ(symlink(null.c_str(), (dir + "n.0002.png").c_str()), 0);
    // a link whose way leads through a file leads nowhere, and is replaced too
    ASSERT_EQ(symlink("real.png/x", (dir + "t.0001.png").c_str()), 0);
    // a link to a link to a link, each followed; and the frames' folder given by a link
    PlantFrame(dir + "chained.png");
    ASSERT_EQ(symlink("chain2", (dir + "c.0001.png").c_str()), 0);
    ASSERT_EQ(symlink("chain3", (dir + "chain2").c_str()), 0);
    ASSERT_EQ(symlink("chained.png", (dir + "chain3").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", (dir + "sublink").c_str()), 0);
    std::vector<const char*> patterns = {"w.%04d.png", "h.%04d.png", "n.%04d.png",
                                         "t.%04d.png", "c.%04d.png", "sublink/s.%04d.png"};
    if (ofxrender::HaveExr()) {
        // the name given says the format, not the name a link leads to
        PlantFrame(dir + "real2.png");
        ASSERT_EQ(symlink("real2.png", (dir + "x.0001.exr").c_str()), 0);
        ASSERT_EQ(symlink("e.0001.exr", (dir + "e.0002.exr").c_str()), 0);
        patterns.insert(patterns.end(), {"x.%04d.exr", "e.%04d.exr"});
    }
    for (const char* pattern : patterns) {
        const ProgramResult r = renders::Into(dir, pattern, {"1-2"});
        EXPECT_EQ(r.exitCode, 0) << pattern << ": " << r.out << r.err;
    }
    EXPECT_TRUE(S_ISLNK(Lstat(dir + "w.0001.png").st_mode));
    EXPECT_EQ(ReadFile(dir + "real.png"), frames[0]);
    EXPECT_TRUE(S_ISREG(Lstat(dir + "w.0002.png").st_mode));
    EXPECT_EQ(ReadFile(dir + "w.0002.png"), frames[1]);
    // the hold frame's link was replaced by frame 2, and frame 1 is frame 1
    EXPECT_TRUE(S_ISREG(Lstat(dir + "h.0002.png").st_mode));
    EXPECT_EQ(ReadFile(dir + "h.0001.png"), frames[0]);
    EXPECT_EQ(ReadFile(dir + "h.0002.png"), frames[1]);
    EXPECT_TRUE(S_ISLNK(Lstat(dir + "n.0001.png").st_mode));
    EXPECT_TRUE(S_ISLNK(Lstat(dir + "n.0002.png").st_mode));
    EXPECT_TRUE(S_ISREG(Lstat(dir + "t.0001.png").st_mode));
    EXPECT_EQ(ReadFile(dir + "t.0001.png"), frames[0]);
    EXPECT_TRUE(S_ISLNK(Lstat(dir + "c.0001.png").st_mode));
    EXPECT_EQ(ReadFile(dir + "chained.png"), frames[0]);
    EXPECT_EQ(ReadFile(dir + "c.0002.png"), frames[1]);
    EXPECT_EQ(ReadFile(dir + "sub/s.0001.png"), frames[0]);
    EXPECT_EQ(ReadFile(dir + "sub/s.0002.png"), frames[1]);
    if (!ofxrender::HaveExr()) {
        EXPECT_EQ(FolderEntries(dir).size(), 16u);
        return;
    }
    const std::vector<std::string> exr = Reference({}, ".exr");
    EXPECT_TRUE(S_ISLNK(Lstat(dir + "x.0001.exr").st_mode));
    EXPECT_EQ(ReadFile(dir + "real2.png"), exr[0]);
    EXPECT_EQ(ReadFile(dir + "x.0002.exr"), exr[1]);
    EXPECT_TRUE(S_ISREG(Lstat(dir + "e.0002.exr").st_mode));
    EXPECT_EQ(ReadFile(dir + "e.0001.exr"), exr[0]);
    EXPECT_EQ(ReadFile(dir + "e.0002.exr"), exr[1]);
    EXPECT_EQ(FolderEntries(dir).size(), 21u);
}

// A write that fails (a file-size limit, a full disk, an error that only the close reports, a
// rename a failing drive refuses) leaves the frame that was there as it was, and nothing else,
// whichever way the new frame is made beside it and takes its name; where there was none, nothing.
// A failure is one line on standard error, which says the old frame is kept only where there is
// one.
TEST(Writes, AFailedWriteLeavesTheEarlierFrame)
{
    struct Failure {
        const char* what;
        long long fileSizeLimit;
        bool ignoreSignal;
        std::vector<std::string> shim;
        const char* message;  // after "cannot write FRAME"
    } failures[] = {
        {"the file-size limit", 100, false, {}, ": File too large\n"},
        {"the file-size limit, its signal ignored", 100, true, {}, ": File too large\n"},
        {"a full disk",
         -1,
         false,
         {"WRITESHIM_WRITE_ERRNO=28"},
         ": No space left on device (no room for the new frame beside the one it replaces, which is kept)\n"},
        {"a failure that only the close reports", -1, false, {"WRITESHIM_CLOSE_ERRNO=5"}, ": Input/output error\n"},
        {"no room, which only the close reports",
         -1,
         false,
         {"WRITESHIM_CLOSE_ERRNO=28"},
         ": No space left on device (no room for the new frame beside the one it replaces, which is kept)\n"},
        {"no room even for the new file",
         -1,
         false,
         {"WRITESHIM_CREATE_ERRNO=28"},
         ": No space left on device (no room for the new frame beside the one it replaces, which is kept)\n"},
        {"a write that takes nothing", -1, false, {"WRITESHIM_WRITE_ZERO=1"}, ": Input/output error\n"},
        {"a rename a failing drive refuses", -1, false, {"WRITESHIM_RENAME_ERRNO=5"}, ": Input/output error\n"},
    };
    const std::string kept = " (no room for the new frame beside the one it replaces, which is kept)";
    TempFolder folder, none;
    const std::string dir = folder.Path();
    const std::string frame = dir + "o.0001.png";
    ProgramResult r = renders::Into(dir, "o.%04d.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string earlier = ReadFile(frame);
    ASSERT_GT(earlier.size(), 100u);
    std::vector<branches::Branch> drives = branches::All();
    drives.push_back({"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}});
    for (const branches::Branch& branch : drives)
        for (const Failure& f : failures)
            for (const bool replacing : {true, false}) {
                SCOPED_TRACE(std::string(branch.name) + ", " + f.what + (replacing ? "" : ", a new frame"));
                const std::string at = replacing ? dir : none.Path();
                ProgramRun run;
                run.fileSizeLimit = f.fileSizeLimit;
                run.ignoreFileSizeSignal = f.ignoreSignal;
                branches::Put(branch, &run, f.shim);
                r = renders::Into(at, "o.%04d.png", {"1", "16x12", {"--param", "valMBAmount=3"}}, run);
                EXPECT_EQ(r.exitCode, 1) << r.err;
                std::string message = f.message;
                if (!replacing && message.find(kept) != std::string::npos)
                    message.erase(message.find(kept), kept.size());
                EXPECT_EQ(r.err, "ofxrender: cannot write " + at + "o.0001.png" + message);
                if (replacing) {
                    EXPECT_TRUE(ReadFile(frame) == earlier)
                        << "the earlier frame is now " << ReadFile(frame).size() << " bytes";
                    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"o.0001.png"});
                } else {
                    EXPECT_TRUE(FolderEntries(at).empty()) << FolderEntries(at)[0] << " was left";
                }
            }
}

// A frame replaced keeps its permission bits, and its new bytes are never open to more than the
// old frame is while they are written: a named file left by a kill (which no program can hold
// back) is open to no one the frame was not.
TEST(Writes, AReplacedFrameKeepsItsModeAndIsNoMoreOpenWhileWritten)
{
    const std::vector<std::string> amount3 = Reference({"--param", "valMBAmount=3"});
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        TempFolder folder;
        const std::string dir = folder.Path(), frame = dir + "o.0001.png";
        ProgramResult r = renders::Into(dir, "o.%04d.png");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(chmod(frame.c_str(), 0640), 0);
        const ino_t before = Lstat(frame).st_ino;
        ProgramRun run;
        branches::Put(branch, &run);
        r = renders::Into(dir, "o.%04d.png", {"1", "16x12", {"--param", "valMBAmount=3"}}, run);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lstat(frame).st_mode & 07777, 0640u);
        EXPECT_NE(Lstat(frame).st_ino, before);  // replaced, not rewritten
        EXPECT_EQ(ReadFile(frame), amount3[0]);
        const std::string replaced = ReadFile(frame);

        ProgramRun killed;
        branches::Put(branch, &killed, {"WRITESHIM_SIGNAL_ON_WRITE=9"});
        r = renders::Into(dir, "o.%04d.png", {}, killed);
        EXPECT_EQ(r.signal, SIGKILL) << r.err;
        EXPECT_EQ(ReadFile(frame), replaced);
        for (const std::string& name : FolderEntries(dir)) {
            if (name == "o.0001.png") continue;
            EXPECT_EQ(name.rfind(".o.0001.png.partial-", 0), 0u) << name;
            EXPECT_EQ(Lstat(dir + name).st_mode & 07777, 0640u) << name << " is open to others while written";
        }
        // unnamed until complete, a killed write leaves nothing at all
        if (branch.env.empty()) {
            EXPECT_EQ(FolderEntries(dir).size(), 1u);
        }
    }
}

// Where the new bytes go under a hidden name (no O_TMPFILE, or no /proc), that file is open to no
// one but its maker from the moment it is made: one that another user could open then would let
// them read the frame through it once written, whatever its mode by then. Part-way through the
// write it has the frame's owner and mode. (Root replaces another user's frame that its group may
// read, not root's group, which the new file has until it is given the frame's; the umask would let
// the group and others read.)
TEST(Writes, AReplacementIsClosedToOthersFromTheMomentItIsMade)
{
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    for (const branches::Branch& branch : {branches::All()[1], branches::All()[2]}) {
        SCOPED_TRACE(branch.name);
        TempFolder folder;
        const std::string dir = folder.Path(), frame = dir + "o.0001.png";
        PlantFrame(frame);
        ASSERT_EQ(chown(frame.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(frame.c_str(), 0640), 0);
        std::vector<struct stat> seen;  // the hidden file at each stop: made, then part-way written
        ProgramRun run;
        run.umask = 002;
        branches::Put(branch, &run, {"WRITESHIM_STOP_AFTER_CREATE=1", "WRITESHIM_SIGNAL_ON_WRITE=19"});
        run.whenStopped = [&](pid_t) {
            for (const std::string& name : FolderEntries(dir))
                if (name.rfind(".o.0001.png.partial-", 0) == 0) seen.push_back(Lstat(dir + name));
        };
        const ProgramResult r =
            RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + "o.%04d.png"}, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.stops, 2);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].st_mode & 07777, 0600u) << "made open to more than its maker";
        EXPECT_EQ(seen[0].st_uid, geteuid());
        EXPECT_EQ(seen[1].st_mode & 07777, 0640u);
        EXPECT_EQ(seen[1].st_uid, owner);
        EXPECT_EQ(seen[1].st_gid, group);
        EXPECT_EQ(Lstat(frame).st_ino, seen[0].st_ino);  // the file made is the frame now
        EXPECT_EQ(Lstat(frame).st_mode & 07777, 0640u);
        EXPECT_EQ(Lstat(frame).st_uid, owner);
        EXPECT_TRUE(IsRendered(frame));
        EXPECT_EQ(FolderEntries(dir).size(), 1u);
    }
}

// A new frame is made as any program makes a file: its mode is 0666 less the umask, or, in a
// folder with a default ACL, what that ACL gives a file made 0666 (the umask then not applied),
// whichever way it is made and takes its name.
TEST(Writes, ANewFrameTakesItsModeFromTheUmaskOrTheFoldersDefaultAcl)
{
    std::vector<branches::Branch> drives = branches::All();
    drives.push_back({"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}});
    const struct {
        int umask;
        mode_t mode;
    } umasks[] = {{022, 0644}, {002, 0664}, {077, 0600}};
    const uid_t reader = 65534;
    for (const branches::Branch& branch : drives) {
        for (const auto& u : umasks) {
            SCOPED_TRACE(std::string(branch.name) + ", umask 0" + std::to_string(u.umask / 8) +
                         std::to_string(u.umask % 8));
            TempFolder folder;
            const std::string dir = folder.Path();
            // a link there that leads nowhere is replaced by a new frame too
            Link("gone.png", dir + "o.0002.png");
            ProgramRun run;
            run.umask = u.umask;
            branches::Put(branch, &run);
            const ProgramResult r =
                RenderVectors({"--size", "16x12", "--frames", "1-2", "--output", In(dir) + "o.%04d.png"}, run);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            for (const char* f : {"o.0001.png", "o.0002.png"}) {
                EXPECT_TRUE(S_ISREG(Lstat(dir + f).st_mode)) << f;
                EXPECT_EQ(Lstat(dir + f).st_mode & 07777, u.mode) << f;
            }
        }
        SCOPED_TRACE(std::string(branch.name) + ", a folder's default ACL");
        DefaultAclFolder acl(reader);
        if (!acl.Unavailable().empty()) GTEST_SKIP() << acl.Unavailable();
        ProgramRun run;
        run.umask = 077;
        branches::Put(branch, &run);
        const ProgramResult r =
            RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(acl.Path()) + "o.%04d.png"}, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lstat(acl / "o.0001.png").st_mode & 07777, 0666u);
        std::vector<posixacl::Entry> entries;
        EXPECT_TRUE(posixacl::AccessAcl(acl / "o.0001.png", &entries));
        EXPECT_EQ(posixacl::GrantedToUser(entries, reader), 4);
    }
    if (geteuid() != 0) return;
    // an append-only folder, where a new frame is made unnamed and linked at its name once whole
    SCOPED_TRACE("an append-only folder");
    TempFolder folder;
    const std::string dir = folder / "frames";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const FileFlags appendOnly(dir, FS_APPEND_FL);
    if (!appendOnly.Unavailable().empty()) GTEST_SKIP() << appendOnly.Unavailable();
    ProgramRun run;
    run.umask = 002;
    const ProgramResult r =
        RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + "/o.%04d.png"}, run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lstat(dir + "/o.0001.png").st_mode & 07777, 0664u);
}

// On a file system of shorter names than this machine's: a frame's name longer than its folder
// takes is refused before frame 1, and the hidden name a replacement is made under is cut to fit.
TEST(Writes, NamesFitWhatTheFolderTakes)
{
    const std::string fits = std::string(31, 'f') + ".0001.png", over = std::string(32, 'f') + ".0001.png";
    ASSERT_EQ(fits.size(), 40u);
    for (const branches::Branch& branch : {branches::All()[1], branches::All()[2]}) {
        SCOPED_TRACE(branch.name);
        TempFolder folder;
        const std::string dir = folder.Path();
        PlantFrame(dir + fits);
        std::vector<std::string> hidden;
        ProgramRun run;
        branches::Put(branch, &run, {"WRITESHIM_NAME_MAX=40", "WRITESHIM_STOP_AFTER_CREATE=1"});
        run.whenStopped = [&](pid_t) {
            for (const std::string& name : FolderEntries(dir))
                if (name != fits) hidden.push_back(name);
        };
        const std::string tooLong = In(dir) + std::string(32, 'f') + ".%04d.png";
        ProgramResult r = RenderVectors({"--size", "16x12", "--frames", "1", "--output", tooLong}, run);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "ofxrender: --output \"" + tooLong + "\": " + dir + over +
                             " has a name of 41 bytes, more than its folder takes (at most 40)\n");
        r = RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + std::string(31, 'f') + ".%04d.png"},
                          run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(hidden.size(), 1u);
        EXPECT_LE(hidden[0].size(), 40u) << hidden[0];
        EXPECT_EQ(hidden[0].rfind("." + std::string(10, 'f'), 0), 0u) << hidden[0];
        EXPECT_TRUE(IsRendered(dir + fits));
        EXPECT_EQ(FolderEntries(dir).size(), 1u);
    }
}

// Where a replace would change what a user sees of the file (its other links would keep the old
// frame), the frame is written in place over it: the same file, every link kept. Such a write is
// not whole-or-nothing, and a failure says so.
TEST(Writes, FramesWithOtherLinksAreWrittenInPlace)
{
    const std::vector<std::string> frames = Reference();
    TempFolder folder;
    const std::string dir = folder.Path();
    // an old file far longer than the frame: nothing of it is left after the frame
    std::ofstream(dir + "l.0001.png", std::ios::binary) << std::string(100000, 'x');
    ASSERT_EQ(link((dir + "l.0001.png").c_str(), (dir + "other-name.png").c_str()), 0);
    const ino_t linked = Lstat(dir + "l.0001.png").st_ino;
    ProgramResult r = renders::Into(dir, "l.%04d.png");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lstat(dir + "l.0001.png").st_ino, linked);
    EXPECT_EQ(Lstat(dir + "l.0001.png").st_nlink, 2u);
    EXPECT_EQ(ReadFile(dir + "other-name.png"), frames[0]);

    // a failure part-way, or one that only the close reports, says what became of the file
    const struct {
        const char* shim;
        const char* reason;
    } failures[] = {{"WRITESHIM_WRITE_ERRNO=28", "No space left on device"},
                    {"WRITESHIM_CLOSE_ERRNO=5", "Input/output error"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.shim);
        ProgramRun run;
        run.env = {f.shim};
        run.preload = WRITESHIM;
        r = renders::Into(dir, "l.%04d.png", {}, run);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + "l.0001.png: " + f.reason +
                             " (it was being written in place, and is now incomplete)\n");
        EXPECT_EQ(FolderEntries(dir).size(), 2u);
        EXPECT_EQ(Lstat(dir + "l.0001.png").st_ino, linked);
    }

    // killed part-way, it holds what was written of the frame and nothing of the old file: it is
    // truncated before the write, never after
    std::ofstream(dir + "other-name.png", std::ios::binary) << std::string(100000, 'x');
    ProgramRun killed;
    killed.env = {"WRITESHIM_SIGNAL_ON_WRITE=9"};
    killed.preload = WRITESHIM;
    r = RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + "l.%04d.png"}, killed);
    EXPECT_EQ(r.signal, SIGKILL) << r.err;
    const std::string left = ReadFile(dir + "l.0001.png");
    EXPECT_GT(left.size(), 0u);
    EXPECT_LT(left.size(), frames[0].size());
    EXPECT_TRUE(left == frames[0].substr(0, left.size())) << "the killed write left " << left.size() << " bytes";
}

// A frame with extended attributes of its own is replaced whole by a file given the same ones.
TEST(Writes, AReplacedFrameKeepsItsAttributes)
{
    const std::vector<std::string> frames = Reference();
    TempFolder folder;
    const std::string dir = folder.Path(), frame = dir + "x.0001.png";
    PlantFrame(frame);
    if (setxattr(frame.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << dir << " keeps no user attributes (" << std::strerror(errno) << ")";
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        const ino_t before = Lstat(frame).st_ino;
        ProgramRun run;
        branches::Put(branch, &run);
        const ProgramResult r = renders::Into(dir, "x.%04d.png", {}, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Lstat(frame).st_ino, before);
        char value[8] = {};
        EXPECT_EQ(getxattr(frame.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_EQ(std::string(value), "kept");
        EXPECT_EQ(ReadFile(frame), frames[0]);
        EXPECT_EQ(FolderEntries(dir).size(), 1u);
    }
}

namespace
{
// Renders frames 1 and 2 into `dir` twice, new and then replacing, with `shim` (writeshim
// settings, or none), under the name `name` (a pattern): each run writes its frames whole, and
// leaves nothing else.
void ExpectFramesMadeAndReplaced(const std::string& dir, const std::vector<std::string>& shim,
                                 const std::string& name = "o.%04d.png")
{
    const std::vector<std::string> frames = Reference(), amount3 = Reference({"--param", "valMBAmount=3"});
    std::vector<std::string> args = {"--size", "16x12", "--frames", "1-2", "--output", In(dir) + name};
    std::string first = name, second = name;
    first.replace(first.find("%04d"), 4, "0001");
    second.replace(second.find("%04d"), 4, "0002");
    ProgramRun run;
    run.env = shim;
    if (!shim.empty()) run.preload = WRITESHIM;
    for (const auto* expected : {&frames, &amount3}) {
        SCOPED_TRACE(expected == &frames ? "new frames" : "frames replaced");
        const ProgramResult r = RenderVectors(args, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir + first) == (*expected)[0]);
        EXPECT_TRUE(ReadFile(dir + second) == (*expected)[1]);
        EXPECT_EQ(FolderEntries(dir).size(), 2u);
        args.insert(args.end(), {"--param", "valMBAmount=3"});
    }
}

// A name of 159 letters and a last one of two bytes in UTF-8: the writer's hidden names keep the
// first 160 bytes of a frame's name at most.
const std::string kLongUtf8Name = std::string(159, 'a') + "\xc3\xa9.%04d.png";
}  // namespace

// Drives that rename only by replacing: where hard links are made (the writer links the new frame
// at its name, never over a file made meanwhile), and where none are either (exFAT and FAT through
// FUSE, as USB drives are often mounted, with no unnamed files, and names kept as letters).
TEST(Writes, NewFramesOnDrivesThatRenameOnlyByReplacing)
{
    const struct {
        const char* what;
        std::vector<std::string> shim;
    } drives[] = {
        {"no rename flags, hard links", {"WRITESHIM_NO_RENAME_FLAGS=1"}},
        {"no rename flags, hard links, nor O_TMPFILE", {"WRITESHIM_NO_RENAME_FLAGS=1", "WRITESHIM_NO_TMPFILE=1"}},
        {"FUSE exFAT", {"WRITESHIM_FUSE_EXFAT=1"}},
    };
    for (const auto& d : drives) {
        SCOPED_TRACE(d.what);
        TempFolder plain, utf8;
        ExpectFramesMadeAndReplaced(plain.Path(), d.shim);
        ExpectFramesMadeAndReplaced(utf8.Path(), d.shim, kLongUtf8Name);
    }
}

// The same on a real exFAT drive, and there an output named as an input but for case is refused:
// the drive takes the two names for one file, though it gives them two inode numbers.
TEST(Writes, OnARealExFatDrive)
{
    ScratchExFat drive;
    if (!drive.Unavailable().empty()) GTEST_SKIP() << drive.Unavailable();
    const std::string dir = drive.Path();
    for (const char* sub : {"plain/", "utf8/", "case/"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0) << sub;
    ExpectFramesMadeAndReplaced(dir + "plain/", {});
    ExpectFramesMadeAndReplaced(dir + "utf8/", {}, kLongUtf8Name);
    // the drive keeps neither attributes nor file flags: a frame is replaced whole all the same
    const ino_t inode = Lstat(dir + "plain/o.0001.png").st_ino;
    ProgramResult r = RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + "plain/o.%04d.png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(Lstat(dir + "plain/o.0001.png").st_ino, inode) << "written in place, not replaced";

    const std::string shots = dir + "case/";
    r = RenderVectors({"--size", "16x12", "--frames", "0-3", "--output", In(shots) + "Shot.%04d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string source = ReadFile(shots + "Shot.0001.png");
    r = RenderVectors({"--source", In(shots) + "Shot.%04d.png", "--clip", "Motion Vectors=" + In(shots) + "Shot.%04d.png",
                       "--frames", "1-2", "--output", In(shots) + "shot.%04d.png"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "ofxrender: --output would write " + shots + "shot.0001.png, which differs from the input file " +
                         shots + "Shot.0001.png only by case, in a folder that may take the two for one\n");
    EXPECT_TRUE(ReadFile(shots + "Shot.0001.png") == source);
    EXPECT_EQ(FolderEntries(shots).size(), 4u);
}

// An append-only folder (chattr +a) never gives up a name: its frames are written in place, a new
// one is made unnamed and linked at its name once whole, and nothing else is left. Where no unnamed
// file can be made there, a new frame is refused before frame 1, as is a link there that leads
// nowhere (it cannot be replaced), and a new frame in an immutable folder.
TEST(Writes, AnAppendOnlyFolderTakesWhatItCanKeep)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root sets file flags";
    const std::vector<std::string> frames = Reference();
    const struct {
        const char* what;
        std::vector<std::string> shim;
        int flag;
        bool danglingLink;  // o.0002.png is a link that leads nowhere, else nothing
        const char* refusal;  // after "--output \"PATTERN\": "; null where the frames are written
    } cases[] = {
        {"unnamed files", {}, FS_APPEND_FL, false, nullptr},
        {"no unnamed files", {"WRITESHIM_NO_TMPFILE=1"}, FS_APPEND_FL, false,
         "cannot write in the folder DIR: it is append-only (chattr +a), and makes no unnamed file (O_TMPFILE) to put "
         "a new frame there whole"},
        {"a link that leads nowhere", {}, FS_APPEND_FL, true,
         "DIR/o.0002.png is a link that leads nowhere, which its folder keeps: the folder DIR is append-only (chattr "
         "+a)"},
        {"an immutable folder", {}, FS_IMMUTABLE_FL, false, "cannot write in the folder DIR: it is immutable (chattr +i)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string dir = folder / "frames";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        PlantFrame(dir + "/o.0001.png");
        if (c.danglingLink) Link("gone.png", dir + "/o.0002.png");
        const ino_t inode = Lstat(dir + "/o.0001.png").st_ino;
        const std::string planted = ReadFile(dir + "/o.0001.png");
        const FileFlags flags(dir, c.flag);
        if (!flags.Unavailable().empty()) GTEST_SKIP() << flags.Unavailable();
        ProgramRun run;
        run.env = c.shim;
        if (!c.shim.empty()) run.preload = WRITESHIM;
        const std::string pattern = In(dir) + "/o.%04d.png";
        const ProgramResult r = RenderVectors({"--size", "16x12", "--frames", "1-2", "--output", pattern}, run);
        if (c.refusal) {
            std::string refusal = c.refusal;
            for (std::size_t at; (at = refusal.find("DIR")) != std::string::npos;) refusal.replace(at, 3, dir);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, "ofxrender: --output \"" + pattern + "\": " + refusal + "\n");
            EXPECT_TRUE(ReadFile(dir + "/o.0001.png") == planted);
            EXPECT_EQ(FolderEntries(dir).size(), c.danglingLink ? 2u : 1u);
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lstat(dir + "/o.0001.png").st_ino, inode);
        EXPECT_TRUE(ReadFile(dir + "/o.0001.png") == frames[0]);
        EXPECT_TRUE(ReadFile(dir + "/o.0002.png") == frames[1]);
        EXPECT_EQ(FolderEntries(dir).size(), 2u);
    }

    // A new frame there is synced before it takes its name, so that a disk that fails only then
    // says so while the name is still free; a failure its close reports comes once it has it.
    const struct {
        const char* shim;
        bool named;
    } failures[] = {{"WRITESHIM_FSYNC_ERRNO=5", false}, {"WRITESHIM_CLOSE_ERRNO=5", true}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.shim);
        TempFolder folder;
        const std::string dir = folder / "frames";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const FileFlags flags(dir, FS_APPEND_FL);
        if (!flags.Unavailable().empty()) GTEST_SKIP() << flags.Unavailable();
        ProgramRun run;
        run.env = {f.shim};
        run.preload = WRITESHIM;
        const ProgramResult r =
            RenderVectors({"--size", "16x12", "--frames", "1", "--output", In(dir) + "/o.%04d.png"}, run);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "ofxrender: cannot write " + dir + "/o.0001.png: Input/output error\n");
        EXPECT_EQ(FolderEntries(dir).size(), f.named ? 1u : 0u);
    }
}

namespace
{
// Removes `name` in the folder `at` and all under it, through descriptors: a tree deeper than a
// path can name.
void RemoveTree(int at, const std::string& name)
{
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<std::string> entries = FolderEntries("/proc/self/fd/" + std::to_string(fd));
        for (const std::string& e : entries)
            if (unlinkat(fd, e.c_str(), 0) != 0) RemoveTree(fd, e);
        close(fd);
    }
    unlinkat(at, name.c_str(), AT_REMOVEDIR);
}
}  // namespace

// A relative output stays relative: a current folder deeper than a path can name (PATH_MAX)
// takes the frames as any other, whichever way they are made.
TEST(Writes, ACurrentFolderDeeperThanAPathCanName)
{
    TempFolder folder;
    const std::string level(200, 'd');
    const int top = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    int deep = dup(top);
    for (int i = 0; i * (level.size() + 1) <= PATH_MAX; ++i) {
        ASSERT_EQ(mkdirat(deep, level.c_str(), 0755), 0);
        const int next = openat(deep, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(deep);
        ASSERT_GE(deep = next, 0);
    }
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    for (const branches::Branch& branch : branches::All()) {
        SCOPED_TRACE(branch.name);
        ProgramRun run;
        branches::Put(branch, &run);
        ASSERT_EQ(fchdir(deep), 0);
        // twice: new frames, then frames replaced
        ProgramResult r[2];
        for (ProgramResult& each : r) each = renders::Into("", "o.%04d.png", {"1-2"}, run);
        EXPECT_EQ(fchdir(back), 0);
        for (const ProgramResult& each : r) EXPECT_EQ(each.exitCode, 0) << each.err;
        struct stat st;
        EXPECT_EQ(fstatat(deep, "o.0002.png", &st, 0), 0);
        EXPECT_EQ(FolderEntries("/proc/self/fd/" + std::to_string(deep)).size(), 2u);
    }
    close(back);
    close(deep);
    RemoveTree(top, level);
    close(top);
}

}  // namespace writes_test
