// OpenEXR's threads for ofxrender's EXR files: the CPUs the process may run on, and the same file
// whatever their number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/exrheader.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "tests/host/ofxrender/outputfiles.h"
#include "tests/support/tempfolder.h"

namespace exrthreads_test
{

using namespace ofxrender;
using outputfiles::ReadFile;

// On one CPU the count taken is the one OpenEXR starts with (no threads of its own, counted as
// 1): the check could not tell a count taken from none.
TEST(ExrThreads, FirstFileTakesTheUsableCPUs)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    if (UsableCPUs() < 2)
        GTEST_SKIP() << "this process may run on one CPU only (its affinity), where taking the usable CPUs "
                        "changes nothing to see";
    TempFolder folder;
    Image img;
    img.width = 4;
    img.height = 3;
    img.rgba.assign(4 * 3 * 4, 0.5f);
    std::string error;
    ASSERT_TRUE(WriteImage(folder / "first.exr", img, testhost::Depth::Float, &error)) << error;
    EXPECT_EQ(ExrThreads(), UsableCPUs());
}

// Chunks of 16 rows that compress to different sizes (noise in some, flat colour in others),
// written and read at one thread and at four: one file, and the pixels written.
TEST(ExrThreads, SameBytesAtAnyCount)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    TempFolder folder;
    Image img;
    img.width = 97;
    img.height = 300;
    img.rgba.resize((size_t)img.width * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c)
                img.Pixel(x, y)[c] =
                    (y / 16) % 3 == 0 ? 0.25f * (float)c : (float)std::sin(0.37 * x * (c + 1) + 1.3 * y * y + c) * 8;
    std::string bytes[2], error;
    for (int i = 0; i < 2; ++i) {
        const int threads = i ? 4 : 1;
        SetExrThreads(threads);
        EXPECT_EQ(ExrThreads(), threads);
        const std::string path = folder / ("t" + std::to_string(threads) + ".exr");
        ASSERT_TRUE(WriteImage(path, img, testhost::Depth::Float, &error)) << error;
        Image back;
        ASSERT_TRUE(ReadImage(path, &back, &error)) << error;
        EXPECT_EQ(back.rgba, img.rgba) << threads << " threads";
        bytes[i] = ReadFile(path);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the file written on four threads differs from the one written on one";
    SetExrThreads(UsableCPUs());  // as the process had it
}

// A file damaged in two chunks, read on one thread and on several, again and again: the refusal
// is always that of the first of them, whichever thread meets which.
TEST(ExrThreads, FirstDamagedChunkIsReportedAtAnyCount)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    TempFolder folder;
    Image img;
    img.width = 61;
    img.height = 400;  // 25 chunks of 16 rows
    img.rgba.assign((size_t)img.width * img.height * 4, 0.25f);
    const std::string path = folder / "two.exr";
    std::string error;
    ASSERT_TRUE(WriteImage(path, img, testhost::Depth::Float, &error)) << error;
    ExrHeader header;
    ASSERT_TRUE(ReadExrHeader(path, &header, &error)) << error;
    std::string bytes = ReadFile(path);
    // the row each of chunks 9 and 20 says it starts at, made wrong
    for (int chunk : {20, 9}) {
        uint64_t at = 0;
        for (int i = 7; i >= 0; --i) at = at << 8 | (unsigned char)bytes[(size_t)header.headerBytes + 8 * chunk + i];
        bytes[at] = (char)0x7f;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string first;
    for (int threads : {1, 4, 8})
        for (int i = 0; i < 10; ++i) {
            SetExrThreads(threads);
            Image back;
            EXPECT_FALSE(ReadImage(path, &back, &error));
            if (first.empty()) first = error;
            EXPECT_EQ(error, first) << threads << " threads";
        }
    EXPECT_NE(first.find("(chunk 9)"), std::string::npos) << first;
    SetExrThreads(UsableCPUs());
}

}  // namespace exrthreads_test
