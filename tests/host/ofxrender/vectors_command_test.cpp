// ofxrender with Vorlane3_Vectors, as the README's first command and a user's own sequences use it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace vectors_command_test
{

namespace {
// Runs ofxrender on Vorlane3_Vectors with `args`; its standard output and error.
std::string RunVectors(const std::vector<std::string>& args, int* rc)
{
    ProgramRun run;
    run.argv = {OFXRENDER, VECTORS_BUNDLE};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    const ProgramResult r = RunProgram(run);
    *rc = r.exitCode;
    return r.out + r.err;
}

ofxrender::Image Read(const std::string& path)
{
    ofxrender::Image img;
    std::string error;
    EXPECT_TRUE(ofxrender::ReadImage(path, &img, &error)) << error;
    return img;
}

// Equal once both are stored as 8-bit codes.
bool SamePixel(const ofxrender::Image& a, const ofxrender::Image& b, int x, int y)
{
    for (int c = 0; c < 4; ++c)
        if (std::lround(a.Pixel(x, y)[c] * 255.0f) != std::lround(b.Pixel(x, y)[c] * 255.0f)) return false;
    return true;
}
}  // namespace

TEST(VectorsCommand, BuiltInClipIsBlurredWhereItMovesOnly)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    int rc = 0;
    std::string out =
        RunVectors({"--size", "64x48", "--frames", "2-2", "--param", "valMBAmount=2", "--output", patterns::PatternOf(dir) + "vb.%04d.png"}, &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("frame 2: written to"), std::string::npos) << out;
    ofxrender::Image blurred = Read(dir + "vb.0002.png");
    ofxrender::Image source = ofxrender::SyntheticFrame(64, 48, 2);
    ASSERT_EQ(blurred.width, 64);
    // the built-in vectors move the square only: the background stays as it is
    testhost::Frame vectors = ofxrender::SyntheticVectors(64, 48, 2, 64, testhost::Depth::Byte);
    int changed = 0, changedOutside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            bool same = SamePixel(blurred, source, x, y);
            bool moving = vectors.Get(x, 47 - y, 0) != 127 / 255.0f;  // frame rows run bottom-up
            changed += !same;
            changedOutside += !same && !moving;
        }
    EXPECT_GT(changed, 48);
    EXPECT_EQ(changedOutside, 0);
}

TEST(VectorsCommand, UsersOwnVectorSequenceDrivesTheBlur)
{
    // vertical stripes; vectors of (+8, 0) in the top half and none in the bottom half
    TempFolder folder;
    const std::string dir = folder.Path();
    const int w = 40, h = 20;
    for (int t = 1; t <= 2; ++t) {
        ofxrender::Image src, vec;
        src.width = vec.width = w;
        src.height = vec.height = h;
        src.rgba.resize((size_t)w * h * 4);
        vec.rgba.resize((size_t)w * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float* s = src.Pixel(x, y);
                s[0] = (x / 4) % 2 ? 1.0f : 0.0f;
                s[1] = 0.5f;
                s[2] = 0.0f;
                s[3] = 1.0f;
                float* v = vec.Pixel(x, y);
                v[0] = (y < h / 2 ? 254 : 127) / 255.0f;  // +max or no motion
                v[1] = 127 / 255.0f;
                v[2] = 0.0f;
                v[3] = 1.0f;
            }
        std::string error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(patterns::PatternOf(dir) + "us.%04d.png", t), src, testhost::Depth::Byte, &error)) << error;
        ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(patterns::PatternOf(dir) + "uv.%04d.png", t), vec, testhost::Depth::Byte, &error)) << error;
    }
    int rc = 0;
    std::string out =
        RunVectors({"--source", patterns::PatternOf(dir) + "us.%04d.png", "--clip", "Motion Vectors=" + patterns::PatternOf(dir) + "uv.%04d.png", "--frames", "1-2",
                    "--param", "valMaxDisplace=8", "--param", "valMBAmount=1", "--output", patterns::PatternOf(dir) + "ur.%04d.png"},
                   &rc);
    ASSERT_EQ(rc, 0) << out;
    ofxrender::Image src = Read(dir + "us.0002.png"), res = Read(dir + "ur.0002.png");
    for (int y = 0; y < h; ++y)
        for (int x = 4; x < w - 4; ++x) {
            float red = res.Pixel(x, y)[0];
            if (y < h / 2)
                EXPECT_TRUE(red > 0.1f && red < 0.9f) << x << "," << y << " " << red;
            else
                EXPECT_TRUE(SamePixel(res, src, x, y)) << x << "," << y;
        }
}

// The vector convention as a user's files meet it: red +x points right and green +y up the
// picture as it is seen (OpenFX frames run bottom-up), and each pixel is smeared over a segment
// centred on it, so that a vector and its opposite (where the pixel goes, where it came from) give
// the same frame. One white dot on black, every vector diagonal.
TEST(VectorsCommand, DiagonalVectorsSmearUpAndRightAsThePictureIsSeen)
{
    TempFolder folder;
    const std::string dir = folder.Path();
    const int n = 33, c = 16;
    auto frame = [&](const std::string& name, auto value) {
        ofxrender::Image img;
        img.width = img.height = n;
        img.rgba.resize((size_t)n * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                for (int k = 0; k < 4; ++k) img.Pixel(x, y)[k] = value(x, y, k);
        for (int t = 1; t <= 2; ++t) {
            std::string error;
            ASSERT_TRUE(ofxrender::WriteImage(ofxrender::ExpandPattern(patterns::PatternOf(dir) + name, t), img, testhost::Depth::Byte, &error))
                << error;
        }
    };
    frame("dot.%04d.png", [&](int x, int y, int k) { return k == 3 || (x == c && y == c) ? 1.0f : 0.0f; });
    // +8 and -8 pixels each way at full scale 8: codes 254 and 0 around 127
    frame("up.%04d.png", [](int, int, int k) { return k < 2 ? 254 / 255.0f : k == 3 ? 1.0f : 0.0f; });
    frame("down.%04d.png", [](int, int, int k) { return k == 3 ? 1.0f : 0.0f; });
    std::string out[2];
    const char* vectors[2] = {"up", "down"};
    for (int i = 0; i < 2; ++i) {
        int rc = 0;
        const std::string log = RunVectors({"--source", patterns::PatternOf(dir) + "dot.%04d.png", "--clip",
                                            "Motion Vectors=" + patterns::PatternOf(dir) + vectors[i] + ".%04d.png",
                                            "--frames", "2", "--param", "valMaxDisplace=8", "--param", "valMBAmount=1",
                                            "--output", patterns::PatternOf(dir) + vectors[i] + "-blur.%04d.png"},
                                           &rc);
        ASSERT_EQ(rc, 0) << log;
        out[i] = dir + vectors[i] + "-blur.0002.png";
    }
    const ofxrender::Image up = Read(out[0]), down = Read(out[1]);
    ASSERT_EQ(up.width, n);
    for (int k = -3; k <= 3; ++k) {
        // file rows run down the picture: up and to the right is x + k on row c - k
        EXPECT_GT(up.Pixel(c + k, c - k)[0], 0.0f) << k;
        if (k != 0) {
            EXPECT_EQ(up.Pixel(c + k, c + k)[0], 0.0f) << k;
        }
    }
    // (here, every step exact in float, to the byte)
    EXPECT_EQ(up.rgba, down.rgba) << "a vector and its opposite smear alike";
}

}  // namespace vectors_command_test

