// ofxrender's image files and built-in clip.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "testhost/ofxrender/synthetic.h"
#include "tests/support/tempfolder.h"

namespace imageio_test
{

using namespace ofxrender;
using testhost::Depth;

namespace {
// The depth of an image whose samples have `bits` bits (32: float).
Depth OfBits(int bits) { return bits == 8 ? Depth::Byte : bits == 16 ? Depth::Short : Depth::Float; }

Image Ramp(int bits)
{
    Image img;
    img.width = 5;
    img.height = 3;
    img.rgba.resize(5 * 3 * 4);
    float levels = bits == 8 ? 255.0f : 65535.0f;
    for (size_t i = 0; i < img.rgba.size(); ++i)
        img.rgba[i] = bits == 32 ? (float)i * 0.37f - 2.0f : std::fmod((float)(i * 977), levels + 1) / levels;
    return img;
}
}  // namespace

TEST(ImageFiles, RoundTripsKeepEveryCode)
{
    struct Case {
        const char* name;
        int bits;
    } cases[] = {{"ramp8.png", 8}, {"ramp16.png", 16}, {"rampf.exr", 32}};
    TempFolder folder;
    for (const Case& c : cases) {
        // the last case: builds made by run.sh and test.sh always have OpenEXR
        if (c.bits == 32 && !HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
        Image in = Ramp(c.bits), out;
        std::string error, path = folder / c.name;
        ASSERT_TRUE(WriteImage(path, in, OfBits(c.bits), &error)) << error;
        ASSERT_TRUE(ReadImage(path, &out, &error)) << error;
        EXPECT_EQ(out.depth, OfBits(c.bits));
        ASSERT_EQ(out.width, 5);
        ASSERT_EQ(out.height, 3);
        EXPECT_EQ(out.rgba, in.rgba) << c.name;
    }
}

TEST(ImageFiles, EveryPngLevelKeepsEveryCode)
{
    TempFolder folder;
    for (int bits : {8, 16})
        for (int level : {0, kFastPngLevel, 6, 9}) {
            Image in = Ramp(bits), out;
            std::string error, path = folder / "level.png";
            ASSERT_TRUE(WriteImage(path, in, OfBits(bits), &error, level)) << error;
            ASSERT_TRUE(ReadImage(path, &out, &error)) << error;
            EXPECT_EQ(out.rgba, in.rgba) << bits << " bits, level " << level;
        }
}

std::string FileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) bytes.append(b, n);
        std::fclose(f);
    }
    return bytes;
}

// Frames are written row by row, straight from the host frame: the file must be byte for byte the
// one the frame's float image gives, for every depth, RGBA and alpha, padded rows running either way.
TEST(ImageFiles, FramesWriteTheFilesTheirImagesWrite)
{
    TempFolder folder;
    for (Depth d : {Depth::Byte, Depth::Short, Depth::Float})
        for (int channels : {4, 1})
            for (int bits : {8, 16}) {
                testhost::Frame f = testhost::Frame::Make(7, 5, d, channels, 3, channels == 1);
                for (int y = 0; y < f.height; ++y)
                    for (int x = 0; x < f.width; ++x)
                        for (int c = 0; c < channels; ++c)
                            f.Set(x, y, c, std::fmod((float)((y * 7 + x) * 4 + c) * 0.0731f, 1.4f) - 0.2f);
                std::string error, direct = folder / "direct.png", viaImage = folder / "image.png";
                ASSERT_TRUE(WriteFrame(direct, f, OfBits(bits), &error)) << error;
                ASSERT_TRUE(WriteImage(viaImage, FromFrame(f), OfBits(bits), &error)) << error;
                EXPECT_EQ(FileBytes(direct), FileBytes(viaImage)) << DepthName(d) << " " << channels << " " << bits;
                EXPECT_FALSE(FileBytes(direct).empty());
            }
}

// Where libpng writes a file of the tests' own: into a string.
struct WriteSink {
    static void Append(png_structp png, png_bytep data, png_size_t n)
    {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
    }
    static void Flush(png_structp) {}
};

// The file libpng writes for `image` at `level` with the fast levels' filters (Paeth at 1, none at 0).
std::string LibpngFile(const Image& image, bool sixteen, int level)
{
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, WriteSink::Append, WriteSink::Flush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, sixteen ? 16 : 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : PNG_FILTER_PAETH);
    png_write_info(png, info);
    const size_t n = (size_t)image.width * 4;
    std::vector<unsigned char> row(n * 2);
    for (int y = 0; y < image.height; ++y) {
        for (size_t i = 0; i < n; ++i) {
            float c = image.rgba[(size_t)y * n + i];
            c = !(c > 0) ? 0 : c > 1 ? 1 : c;
            if (sixteen) {
                const unsigned v = (unsigned)(c * 65535.0f + 0.5f);
                row[2 * i] = (unsigned char)(v >> 8);  // the file's order, most significant first
                row[2 * i + 1] = (unsigned char)v;
            } else {
                row[i] = (unsigned char)(c * 255.0f + 0.5f);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Levels 0 and 1 filter and deflate without libpng's row loop: the files must be libpng's, byte
// for byte, whether the picture compresses well (many rows to an IDAT chunk) or not at all (noise:
// a row spans chunks), for both sample sizes and with an odd width.
TEST(ImageFiles, FastLevelsWriteLibpngsFiles)
{
    TempFolder folder;
    for (bool noisy : {false, true})
        for (int bits : {8, 16})
            for (int level : {0, 1}) {
                Image img = SyntheticFrame(noisy ? 67 : 151, noisy ? 129 : 97, 3);
                uint32_t seed = 12345;
                if (noisy)
                    for (size_t i = 0; i < img.rgba.size(); ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        img.rgba[i] = (float)(seed >> 8) / 16777216.0f * 1.2f - 0.1f;
                    }
                std::string error, path = folder / "fast.png";
                ASSERT_TRUE(WriteImage(path, img, OfBits(bits), &error, level)) << error;
                EXPECT_EQ(FileBytes(path), LibpngFile(img, bits == 16, level))
                    << (noisy ? "noise" : "clip") << ", " << bits << " bits, level " << level;
            }
}

// A build without OpenEXR says so of an .exr file, and what to do about it.
TEST(ImageFiles, UnsupportedFilesNameWhatThisBuildTakes)
{
    struct Case {
        const char* path;
        bool haveExr;
        const char* reason;
    } cases[] = {
        {"a.tif", true, "unsupported output file (use .png or .exr)"},
        {"a.exr", false, "this build reads and writes PNG only; install libopenexr-dev and build again"},
        {"a.EXR", false, "this build reads and writes PNG only; install libopenexr-dev and build again"},
        {"a.tif", false, "unsupported output file (use .png)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnsupportedFileReason(c.path, "output", c.haveExr), c.reason) << c.path << " " << c.haveExr;
    Image img;
    std::string error;
    EXPECT_FALSE(ReadImage("x.tif", &img, &error));
    EXPECT_EQ(error, "x.tif: " + UnsupportedFileReason("x.tif", "image", HaveExr()));
    if (!HaveExr()) {
        EXPECT_FALSE(ReadImage("x.exr", &img, &error));
        EXPECT_EQ(error, "x.exr: this build reads and writes PNG only; install libopenexr-dev and build again");
    }
}

TEST(ImageFiles, UnreadableFilesExplainThemselves)
{
    Image img;
    std::string error;
    EXPECT_FALSE(ReadImage("/no/such.png", &img, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    TempFolder folder;
    const std::string notPng = folder / "not.png";
    FILE* f = std::fopen(notPng.c_str(), "w");
    std::fputs("hello", f);
    std::fclose(f);
    EXPECT_FALSE(ReadImage(notPng, &img, &error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos);
    EXPECT_FALSE(ReadImage("x.tif", &img, &error));
    EXPECT_NE(error.find("unsupported"), std::string::npos);
}

// An interlaced file (Adam7) reads as the same picture stored plainly; one damaged part-way is
// refused as damaged, not with libpng's advice to its caller.
TEST(ImageFiles, InterlacedPngsReadAndDamagedOnesSaySo)
{
    TempFolder folder;
    for (int bits : {8, 16}) {
        const Image in = Ramp(bits);
        std::string bytes;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &bytes, WriteSink::Append, WriteSink::Flush);
        png_set_IHDR(png, info, (png_uint_32)in.width, (png_uint_32)in.height, bits, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t n = (size_t)in.width * 4, sample = (size_t)bits / 8;
        std::vector<unsigned char> codes(n * sample * (size_t)in.height);
        std::vector<png_bytep> rows((size_t)in.height);
        for (int y = 0; y < in.height; ++y) {
            rows[(size_t)y] = codes.data() + (size_t)y * n * sample;
            for (size_t i = 0; i < n; ++i) {
                const unsigned v = (unsigned)std::lround(in.rgba[(size_t)y * n + i] * (bits == 8 ? 255 : 65535));
                if (bits == 16) rows[(size_t)y][2 * i] = (unsigned char)(v >> 8);  // most significant first
                rows[(size_t)y][sample * i + sample - 1] = (unsigned char)v;
            }
        }
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);

        const std::string whole = folder / "interlaced.png", cut = folder / "cut.png";
        for (const std::string* path : {&whole, &cut}) {
            FILE* f = std::fopen(path->c_str(), "wb");
            std::fwrite(bytes.data(), 1, path == &whole ? bytes.size() : bytes.size() - 40, f);
            std::fclose(f);
        }
        Image out;
        std::string error;
        ASSERT_TRUE(ReadImage(whole, &out, &error)) << error;
        EXPECT_EQ(out.depth, OfBits(bits));
        EXPECT_EQ(out.rgba, in.rgba) << bits << " bits";
        EXPECT_FALSE(ReadImage(cut, &out, &error));
        EXPECT_EQ(error.rfind(cut + ": damaged PNG file (libpng: ", 0), 0u) << error;
        EXPECT_EQ(error.find("nterlace"), std::string::npos) << error;
    }
}

TEST(ImageFiles, FramesRunBottomUp)
{
    Image img = Ramp(8);
    for (Depth d : {Depth::Byte, Depth::Short, Depth::Float}) {
        testhost::Frame f = ToFrame(img, d, 4);
        EXPECT_EQ(f.Get(1, 0, 2), img.Pixel(1, 2)[2]);  // frame row 0 is the picture's bottom row
        EXPECT_EQ(FromFrame(f).rgba, img.rgba);
    }
}

TEST(ImageFiles, PatternsTakeTheFrameNumber)
{
    EXPECT_EQ(ExpandPattern("a.%04d.png", 7), "a.0007.png");
    EXPECT_EQ(ExpandPattern("a.%d.png", -3), "a.-3.png");
    EXPECT_EQ(ExpandPattern("still.png", 7), "still.png");
    EXPECT_EQ(ExpandPattern("odd%s.png", 7), "odd%s.png");  // only number directives count
    EXPECT_EQ(ExpandPattern("100%_%03d.png", 7), "100%_007.png");
    EXPECT_EQ(ExpandPattern("a.%070d.png", 7), "a." + std::string(69, '0') + "7.png");  // no width is cut
}

TEST(BuiltInClip, FrameFilledRowByRowHoldsTheImagesCodes)
{
    for (Depth d : {Depth::Byte, Depth::Short, Depth::Float}) {
        testhost::Frame direct = SyntheticSource(37, 29, 4, d);
        testhost::Frame viaImage = ToFrame(SyntheticFrame(37, 29, 4), d, 4);
        EXPECT_EQ(direct.buffer, viaImage.buffer) << DepthName(d);
    }
}

TEST(BuiltInClip, SquareMovesByItsStepAndVectorsSayHowMuch)
{
    Image a = SyntheticFrame(48, 36, 2), b = SyntheticFrame(48, 36, 3);
    // find the square's left edge on one row through it (the square is striped, the background not)
    auto edge = [](const Image& img, int y) {
        for (int x = 0; x < img.width; ++x)
            if (img.Pixel(x, y)[0] > 0.55f) return x;
        return -1;
    };
    int ya = 36 / 3 + 2 + 3, yb = ya + 1;  // the same square row, one picture row lower in b
    EXPECT_EQ(edge(b, yb) - edge(a, ya), (int)kSquareStepX);

    for (Depth d : {Depth::Byte, Depth::Short, Depth::Float}) {
        testhost::Frame v = SyntheticVectors(48, 36, 3, 64, d);
        double full = d == Depth::Byte ? 255 : d == Depth::Short ? 65535 : 1;
        double mid = d == Depth::Byte ? 127 : d == Depth::Short ? 32767 : 0.5;
        double scale = d == Depth::Float ? 0.5 / 64 : mid / 64;
        // background: no motion
        EXPECT_NEAR(v.Get(0, 0, 0) * full, mid, 1e-3);
        EXPECT_NEAR(v.Get(0, 0, 1) * full, mid, 1e-3);
        EXPECT_EQ(v.Get(0, 0, 3), 1.0f);
        // inside the square: the step, to the code's precision
        int x = edge(b, yb) + 1, y = 36 - 1 - yb;
        EXPECT_NEAR((v.Get(x, y, 0) * full - mid) / scale, kSquareStepX, d == Depth::Byte ? 0.26 : 1e-3);
        EXPECT_NEAR((v.Get(x, y, 1) * full - mid) / scale, kSquareStepY, d == Depth::Byte ? 0.26 : 1e-3);
    }
}

}  // namespace imageio_test
