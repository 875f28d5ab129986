// ofxrender's frame patterns and writes: every frame-number field of a pattern takes the frame
// number, and a frame goes into place whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace writes_test
{

namespace {

ProgramResult RenderVectors(const std::vector<std::string>& args, ProgramRun run = {})
{
    run.argv = {OFXRENDER, VECTORS_BUNDLE};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return RunProgram(run);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void MakeFolders(const std::string& dir, std::initializer_list<const char*> names)
{
    for (const char* n : names) ASSERT_EQ(mkdir((dir + n).c_str(), 0755), 0) << n;
}

bool IsWholeFrame(const std::string& path, int width, int height)
{
    ofxrender::Image img;
    std::string error;
    return ofxrender::ReadImage(path, &img, &error) && img.width == width && img.height == height;
}

}  // namespace

TEST(Writes, EveryFrameFieldOfAPatternTakesTheFrameNumber)
{
    EXPECT_EQ(ofxrender::ExpandPattern("shot/%04d/f.%02d.%d.png", 7), "shot/0007/f.07.7.png");

    // the same two-field pattern for the Source, the vectors and the output
    TempFolder folder;
    const std::string dir = folder.Path();
    MakeFolders(dir, {"0001", "0002", "0003", "o", "o/0001", "o/0002"});
    for (int t = 1; t <= 3; ++t) {
        std::string error;
        const ofxrender::Image img = ofxrender::SyntheticFrame(16, 12, t);
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(dir + "%04d/s.%04d.png", t), img, 8, &error)) << error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(dir + "%04d/v.%04d.png", t), img, 8, &error)) << error;
    }
    const ProgramResult r = RenderVectors({"--source", dir + "%04d/s.%04d.png", "--clip",
                                           "Motion Vectors=" + dir + "%04d/v.%04d.png", "--frames", "1-2", "--output",
                                           dir + "o/%04d/f.%04d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(IsWholeFrame(dir + "o/0001/f.0001.png", 16, 12));
    EXPECT_TRUE(IsWholeFrame(dir + "o/0002/f.0002.png", 16, 12));
    EXPECT_EQ(FolderEntries(dir + "o/0001").size(), 1u);
    EXPECT_EQ(FolderEntries(dir + "o/0002").size(), 1u);
}

// A frame's name that is a link: where it leads to a file, that file takes the frame; where it
// leads nowhere, the link itself is replaced. Either way no frame fails after an earlier one was
// written.
TEST(Writes, LinksLeadTheFrameToTheirFileOrAreReplaced)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    std::string error;
    ASSERT_TRUE(ofxrender::WriteImage(dir + "real.png", ofxrender::SyntheticFrame(4, 4, 1), 8, &error)) << error;
    ASSERT_EQ(symlink("real.png", (dir + "w.0001.png").c_str()), 0);
    ASSERT_EQ(symlink("missing/x.png", (dir + "w.0002.png").c_str()), 0);
    const ProgramResult r = RenderVectors({"--size", "16x12", "--frames", "1-2", "--output", dir + "w.%04d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    struct stat st;
    ASSERT_EQ(lstat((dir + "w.0001.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(IsWholeFrame(dir + "real.png", 16, 12));
    ASSERT_EQ(lstat((dir + "w.0002.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(IsWholeFrame(dir + "w.0002.png", 16, 12));
    EXPECT_EQ(FolderEntries(dir).size(), 3u);
}

// A write that fails (the disk is full: here a file size limit) or is cut short by a signal (the
// one that limit sends) leaves the frame that was there as it was, and nothing else.
TEST(Writes, AFailedOrInterruptedWriteLeavesTheEarlierFrame)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string frame = dir + "o.0001.png";
    ProgramResult r = RenderVectors({"--size", "16x12", "--frames", "1", "--output", dir + "o.%04d.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string earlier = ReadFile(frame);
    ASSERT_GT(earlier.size(), 100u);
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "failed");
        ProgramRun limited;
        limited.fileSizeLimit = 100;
        limited.ignoreFileSizeSignal = !interrupted;
        r = RenderVectors({"--size", "16x12", "--frames", "1", "--param", "valMBAmount=3", "--output", dir + "o.%04d.png"},
                          limited);
        if (interrupted) {
            EXPECT_EQ(r.signal, SIGXFSZ) << r.exitCode << " " << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.err, "ofxrender: cannot write " + frame + ": File too large\n");
        }
        EXPECT_TRUE(ReadFile(frame) == earlier) << "the earlier frame is now " << ReadFile(frame).size() << " bytes";
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"o.0001.png"});
    }
}

}  // namespace writes_test
