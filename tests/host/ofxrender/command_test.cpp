// ofxrender reading a sequence of files as a user gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/support/tempfolder.h"

namespace command_test
{

namespace {
std::string RunOfxrender(const std::string& args, int* rc)
{
    std::string out;
    FILE* p = popen((std::string(OFXRENDER) + " " + args + " 2>&1").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    *rc = p ? pclose(p) : -1;
    return out;
}
}  // namespace

TEST(Command, ReadsASourceSequenceAndReportsEveryFrame)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    for (int t = 1; t <= 3; ++t) {
        std::string error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(dir + "seq.%04d.png", t),
                                          ofxrender::SyntheticFrame(16, 12, t), 16, &error))
            << error;
    }
    int rc = 0;
    std::string out = RunOfxrender(std::string(VORLANE3_BUNDLE) + " --source '" + dir + "seq.%04d.png' --frames 2-3 --output '" +
                              dir + "res.%04d.png' --param menuTrackFrame='Next Frame'",
                          &rc);
    EXPECT_EQ(out.find("built-in"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 2:"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 3:"), std::string::npos) << out;

    out = RunOfxrender(std::string(VORLANE3_BUNDLE) + " --source '" + dir + "none.%04d.png' --output '" + dir +
                           "none-res.%04d.png'",
                       &rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("no file for clip \"Source\""), std::string::npos) << out;
}

// The README's example with EXR output: the frames read back are those the same render writes as
// PNG (an 8-bit render: every value is a code / 255 either way).
TEST(Command, WritesExrFramesAsTheReadmeShows)
{
    if (!ofxrender::HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string args = std::string(VORLANE3_BUNDLE) +
                             " --size 32x24 --frames 1-2 --param valMBAmount=1.5 --param menuTrackFrame='Next Frame'";
    int rc = 0;
    std::string out = RunOfxrender(args + " --output '" + dir + "blur.%04d.exr'", &rc);
    ASSERT_EQ(rc, 0) << out;
    out = RunOfxrender(args + " --output '" + dir + "blur.%04d.png'", &rc);
    ASSERT_EQ(rc, 0) << out;
    for (int t = 1; t <= 2; ++t) {
        ofxrender::Image exr, png;
        std::string error;
        const std::string exrPath = ofxrender::ExpandPattern(dir + "blur.%04d.exr", t);
        const std::string pngPath = ofxrender::ExpandPattern(dir + "blur.%04d.png", t);
        ASSERT_TRUE(ofxrender::ReadImage(exrPath, &exr, &error)) << error;
        ASSERT_TRUE(ofxrender::ReadImage(pngPath, &png, &error)) << error;
        EXPECT_EQ(exr.bits, 32);
        EXPECT_EQ(exr.width, 32);
        EXPECT_EQ(exr.height, 24);
        EXPECT_EQ(exr.rgba, png.rgba) << "frame " << t;
    }
}

}  // namespace command_test
