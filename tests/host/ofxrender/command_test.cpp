// ofxrender reading a sequence of files as a user gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace command_test
{

namespace {
// Runs ofxrender with `args`; its standard output and error, one after the other.
std::string RunOfxrender(const std::vector<std::string>& args, int* rc)
{
    ProgramRun run;
    run.argv = {OFXRENDER};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    const ProgramResult r = RunProgram(run);
    *rc = r.exitCode;
    return r.out + r.err;
}
}  // namespace

TEST(Command, ReadsASourceSequenceAndReportsEveryFrame)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    for (int t = 1; t <= 3; ++t) {
        std::string error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(patterns::PatternOf(dir) + "seq.%04d.png", t),
                                          ofxrender::SyntheticFrame(16, 12, t), testhost::Depth::Short, &error))
            << error;
    }
    int rc = 0;
    std::string out = RunOfxrender({VORLANE3_BUNDLE, "--source", patterns::PatternOf(dir) + "seq.%04d.png", "--frames", "2-3", "--output",
                                    patterns::PatternOf(dir) + "res.%04d.png", "--param", "menuTrackFrame=Next Frame"},
                                   &rc);
    EXPECT_EQ(out.find("built-in"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 2:"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 3:"), std::string::npos) << out;

    out = RunOfxrender({VORLANE3_BUNDLE, "--source", patterns::PatternOf(dir) + "none.%04d.png", "--output", patterns::PatternOf(dir) + "none-res.%04d.png"}, &rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("no file for clip \"Source\""), std::string::npos) << out;
}

// An empty context name (a script's unset variable) takes the default context, as no --context does.
TEST(Command, AnEmptyContextTakesTheDefault)
{
    TempFolder folder;
    int rc = 0;
    const std::string out = RunOfxrender(
        {VECTORS_BUNDLE, "--context", "", "--size", "16x12", "--frames", "1", "--output",
         patterns::PatternOf(folder.Path()) + "c.png"},
        &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("frame 1: written to"), std::string::npos) << out;
}

// The README's example with EXR output: the frames read back are those the same render writes as
// PNG (an 8-bit render: every value is a code / 255 either way).
TEST(Command, WritesExrFramesAsTheReadmeShows)
{
    if (!ofxrender::HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::vector<std::string> args = {VORLANE3_BUNDLE, "--size", "32x24", "--frames", "1-2", "--param",
                                           "valMBAmount=1.5", "--param", "menuTrackFrame=Next Frame", "--output"};
    int rc = 0;
    std::vector<std::string> exr = args, png = args;
    exr.push_back(patterns::PatternOf(dir) + "blur.%04d.exr");
    png.push_back(patterns::PatternOf(dir) + "blur.%04d.png");
    std::string out = RunOfxrender(exr, &rc);
    ASSERT_EQ(rc, 0) << out;
    out = RunOfxrender(png, &rc);
    ASSERT_EQ(rc, 0) << out;
    for (int t = 1; t <= 2; ++t) {
        ofxrender::Image exr, png;
        std::string error;
        const std::string exrPath = ofxrender::ExpandPattern(patterns::PatternOf(dir) + "blur.%04d.exr", t);
        const std::string pngPath = ofxrender::ExpandPattern(patterns::PatternOf(dir) + "blur.%04d.png", t);
        ASSERT_TRUE(ofxrender::ReadImage(exrPath, &exr, &error)) << error;
        ASSERT_TRUE(ofxrender::ReadImage(pngPath, &png, &error)) << error;
        EXPECT_EQ(exr.depth, testhost::Depth::Float);
        EXPECT_EQ(exr.width, 32);
        EXPECT_EQ(exr.height, 24);
        EXPECT_EQ(exr.rgba, png.rgba) << "frame " << t;
    }
}

}  // namespace command_test
