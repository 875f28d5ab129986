// ofxrender's EXR inputs as renderers and compositors write them: colour in R, G and B or in Y,
// a display window that is the frame whatever the data window covers, and files it cannot read
// refused in one line. The files are written here, with known values, through OpenEXR.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testhost/ofxrender/exrlayout.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/writeimage.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <half.h>
#endif

namespace exrinput_test
{

using namespace ofxrender;

// The window arithmetic at the ends of OpenEXR's int coordinates (which its own header checks
// keep files from reaching): nothing overflows, and what would be too much to read is refused.
TEST(ExrWindows, FarCoordinatesNeitherOverflowNorReadWithoutBound)
{
    const long long lo = INT_MIN, hi = INT_MAX;
    struct Case {
        const char* name;
        ExrBox display, data;
        const char* refusal;  // what the reason holds; null: placed
        ExrPlacement placed;
    } cases[] = {
        {"display across all ints", {lo, 0, hi, 0}, {0, 0, 0, 0}, "x.exr: 4294967296x1 is too large", {}},
        {"data rows across all ints",
         {hi - 7, hi - 3, hi, hi},
         {lo, hi - 1, hi, hi},
         "x.exr: its data window is too large to read: rows of 4294967296 pixels, 2 of them",
         {}},
        {"data rows just too wide",
         {0, 0, 7, 7},
         {-16380, 0, 16388, 0},
         "rows of 32769 pixels, 1 of them over the display window",
         {}},
        {"data too many pixels", {0, 0, 15, 16383}, {-8000, 0, 8191, 16383}, "rows of 16192 pixels, 16384 of them", {}},
        {"at the top corner",
         {hi - 7, hi - 3, hi, hi},
         {hi - 9, hi - 1, hi, hi},
         nullptr,
         {8, 4, false, hi - 7, hi, hi - 1, hi, 2}},
        {"at the bottom corner, inside",
         {lo, lo, lo + 7, lo + 3},
         {lo + 1, lo, lo + 2, lo},
         nullptr,
         {8, 4, false, lo + 1, lo + 2, lo, lo, 0}},
        {"apart", {lo, lo, lo + 7, lo + 3}, {hi - 1, hi - 1, hi, hi}, nullptr, {8, 4, true}},
        {"one band of many rows", {0, 0, 3, 9999}, {-2, 0, 5, 9999}, nullptr, {4, 10000, false, 0, 3, 0, 9999, 10000}},
        {"bands of a wide window", {0, 0, 3, 99}, {-10000, 0, 9999, 99}, nullptr, {4, 100, false, 0, 3, 0, 99, 52}},
    };
    for (const Case& c : cases) {
        ExrPlacement at;
        std::string error;
        const bool placed = PlaceExrWindows(c.display, c.data, "x.exr", &at, &error);
        if (c.refusal) {
            EXPECT_FALSE(placed) << c.name;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
            continue;
        }
        ASSERT_TRUE(placed) << c.name << ": " << error;
        EXPECT_EQ(at.width, c.placed.width) << c.name;
        EXPECT_EQ(at.height, c.placed.height) << c.name;
        EXPECT_EQ(at.empty, c.placed.empty) << c.name;
        if (!at.empty) {
            EXPECT_EQ(at.x0, c.placed.x0) << c.name;
            EXPECT_EQ(at.x1, c.placed.x1) << c.name;
            EXPECT_EQ(at.y0, c.placed.y0) << c.name;
            EXPECT_EQ(at.y1, c.placed.y1) << c.name;
            EXPECT_EQ(at.bandRows, c.placed.bandRows) << c.name;
        }
    }
}

// OpenEXR's messages name the file, in quotes, once for each layer of its reader that a failure
// passes through; the line ofxrender prints names it once, on one line.
TEST(ExrWindows, LibraryMessagesLoseTheNameAndTheirRepeats)
{
    const std::string path = "a \"b\" $c.exr";
    struct Case {
        std::string what, shown;
    } cases[] = {
        {"Cannot read image file \"" + path + "\". Early end of file.", "Cannot read image file. Early end of file."},
        {"Cannot read image file \"" + path + "\". Cannot read image file \"" + path + "\". Cannot read image file \"" +
             path + "\". Bad offset.",
         "Cannot read image file. Bad offset."},
        {"Error reading pixel data from image file \"" + path + "\". Two\nlines.",
         "Error reading pixel data from image file. Two lines."},
    };
    for (const Case& c : cases) EXPECT_EQ(ExrMessage(c.what, path), c.shown) << c.what;
}

#ifdef VORLANE_HAVE_EXR
namespace
{
struct FixtureChannel {
    std::string name;
    Imf::PixelType type = Imf::FLOAT;
    int sampling = 1;
};

// The value written to channel `c` (its place in the fixture's list) at the file's pixel (x, y):
// exact in HALF, and different for every channel and nearby pixel. Far columns share the value of
// column -8 or 15, so that a wide fixture compresses to little.
float Known(size_t c, long long x, long long y)
{
    const long long cx = x < -8 ? -8 : x > 15 ? 15 : x;
    return (float)((long long)(c + 1) * 256 + cx * 8 + y % 8) / 256.0f;
}

Imath::Box2i Box(int x0, int y0, int x1, int y1) { return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1)); }

using Values = float (*)(size_t c, long long x, long long y);

// An EXR file of `channels`, each its `value`s over the data window; tiled 4x4 or scanlines.
void WriteFixture(const std::string& path, const std::vector<FixtureChannel>& channels, const Imath::Box2i& display,
                  const Imath::Box2i& data, bool tiled = false, Values value = Known)
{
    Imf::Header header(display, data);
    header.compression() = Imf::RLE_COMPRESSION;  // fast, and small for the runs of a wide window
    const long long w = (long long)data.max.x - data.min.x + 1, h = (long long)data.max.y - data.min.y + 1;
    std::vector<std::vector<uint32_t>> planes;
    Imf::FrameBuffer fb;
    for (size_t c = 0; c < channels.size(); ++c) {
        const FixtureChannel& ch = channels[c];
        header.channels().insert(ch.name, Imf::Channel(ch.type, ch.sampling, ch.sampling));
        const long long sw = w / ch.sampling, sh = h / ch.sampling;
        planes.emplace_back((size_t)(sw * sh));
        for (long long y = 0; y < sh; ++y)
            for (long long x = 0; x < sw; ++x) {
                const float v = value(c, data.min.x + x * ch.sampling, data.min.y + y * ch.sampling);
                uint32_t& p = planes.back()[(size_t)(y * sw + x)];
                if (ch.type == Imf::UINT) {
                    p = (uint32_t)(v * 256.0f);
                } else if (ch.type == Imf::HALF) {
                    const half hv(v);  // in the element's first two bytes
                    std::memcpy(&p, &hv, sizeof hv);
                } else {
                    std::memcpy(&p, &v, 4);
                }
            }
        fb.insert(ch.name, Imf::Slice::Make(ch.type, planes.back().data(), data, 4, 0, ch.sampling, ch.sampling));
    }
    if (tiled) {
        header.setTileDescription(Imf::TileDescription(w > 64 ? 1024 : 4, 4));  // few tiles of a wide window
        Imf::TiledOutputFile out(path.c_str(), header);
        out.setFrameBuffer(fb);
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(fb);
        out.writePixels((int)h);
    }
}

// Where each of the image's R, G, B and A comes from: the fixture channel's place, or -1 for a
// channel the file lacks (colour 0, A 1).
struct Sources {
    int rgba[4];
};

// Checks every pixel of `image`, read from a file of those windows, to the bit: the data
// window's values where it covers the display window, transparent black elsewhere.
void ExpectPixels(const Image& image, const Imath::Box2i& display, const Imath::Box2i& data, const Sources& from,
                  const std::string& what)
{
    ASSERT_EQ(image.width, display.max.x - display.min.x + 1) << what;
    ASSERT_EQ(image.height, display.max.y - display.min.y + 1) << what;
    EXPECT_EQ(image.depth, testhost::Depth::Float) << what;
    int wrong = 0;
    for (int fy = 0; fy < image.height; ++fy)
        for (int fx = 0; fx < image.width; ++fx) {
            const int x = display.min.x + fx, y = display.min.y + fy;
            const bool covered = data.intersects(Imath::V2i(x, y));
            for (int k = 0; k < 4; ++k) {
                const int c = from.rgba[k];
                const float want = !covered ? 0.0f : c >= 0 ? Known((size_t)c, x, y) : k == 3 ? 1.0f : 0.0f;
                const float got = image.Pixel(fx, fy)[k];
                if (got != want && wrong++ < 5)
                    ADD_FAILURE() << what << ": pixel " << fx << "," << fy << " channel " << k << " is " << got
                                  << ", not " << want;
            }
        }
}

int Count(const std::string& s, const std::string& part)
{
    int n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}
}  // namespace

// Y is gray; R, G and B, those there are, are the colour whenever one of them is there; A is
// alpha, or 1. HALF and FLOAT alike, and unsigned integers of a channel not read are left alone.
TEST(ExrInput, ColourComesFromRgbOrElseFromY)
{
    const Imf::PixelType H = Imf::HALF, F = Imf::FLOAT;
    struct Case {
        const char* name;
        std::vector<FixtureChannel> channels;
        Sources from;
    } cases[] = {
        {"Y", {{"Y", H}}, {{0, 0, 0, -1}}},
        {"Y and A", {{"A", F}, {"Y", H}}, {{1, 1, 1, 0}}},
        {"R and G (vectors)", {{"G", F}, {"R", F}}, {{1, 0, -1, -1}}},
        {"RGB and Y", {{"B", H}, {"G", H}, {"R", H}, {"Y", H}}, {{2, 1, 0, -1}}},
        {"A alone (a matte)", {{"A", H}}, {{-1, -1, -1, 0}}},
        {"RGBA and an id", {{"A", F}, {"B", F}, {"G", F}, {"R", F}, {"id", Imf::UINT}}, {{3, 2, 1, 0}}},
    };
    TempFolder folder;
    const Imath::Box2i window = Box(10, -3, 14, -1);
    for (const Case& c : cases)
        for (bool tiled : {false, true}) {
            const std::string path = folder / "colour.exr", what = std::string(c.name) + (tiled ? ", tiled" : "");
            WriteFixture(path, c.channels, window, window, tiled);
            Image image;
            std::string error;
            ASSERT_TRUE(ReadImage(path, &image, &error)) << what << ": " << error;
            ExpectPixels(image, window, window, c.from, what);
        }
}

// The display window is the frame: a data window cropped to the picture's bounding box, offset
// from it or reaching past it lands where it lies, the rest transparent black.
TEST(ExrInput, DisplayWindowIsTheFrame)
{
    struct Case {
        const char* name;
        Imath::Box2i display, data;
    } cases[] = {
        {"cropped inside", Box(0, 0, 9, 7), Box(2, 3, 6, 5)},
        {"offset over the top right", Box(0, 0, 5, 5), Box(3, -2, 8, 2)},
        {"wider both ways", Box(0, 0, 3, 3), Box(-3, 1, 6, 2)},
        {"apart", Box(0, 0, 3, 3), Box(10, 10, 12, 12)},
        {"away from the origin", Box(-4, 7, 1, 11), Box(-6, 8, 0, 13)},
        // read in bands of 32 rows
        {"wide, in bands", Box(0, 0, 7, 39), Box(-16000, 0, 15999, 39)},
    };
    TempFolder folder;
    for (const Case& c : cases)
        for (bool tiled : {false, true}) {
            const std::string path = folder / "window.exr", what = std::string(c.name) + (tiled ? ", tiled" : "");
            WriteFixture(path, {{"B"}, {"G"}, {"R"}}, c.display, c.data, tiled);
            Image image;
            std::string error;
            ASSERT_TRUE(ReadImage(path, &image, &error)) << what << ": " << error;
            ExpectPixels(image, c.display, c.data, {{2, 1, 0, -1}}, what);
        }
}

// Refused in one line that names the file once: no colour to read, and channels read that do
// not hold what ofxrender reads.
TEST(ExrInput, FilesWithoutReadableColourAreRefused)
{
    const Imf::PixelType U = Imf::UINT;
    std::vector<FixtureChannel> layers;
    for (char c = 'a'; c <= 'j'; ++c) layers.push_back({std::string(1, c) + ".R"});
    struct Case {
        std::vector<FixtureChannel> channels;
        const char* reason;
    } cases[] = {
        {{{"beauty.A"}, {"beauty.B"}, {"beauty.G"}, {"beauty.R"}},
         "no channel R, G, B or Y to read (it has beauty.A, beauty.B, beauty.G, beauty.R)"},
        {layers, "no channel R, G, B or Y to read (it has a.R, b.R, c.R, d.R, e.R, f.R, g.R, h.R and 2 more)"},
        {{{"A"}, {"Z"}}, "no channel R, G, B or Y to read (it has A, Z)"},
        {{{"one\nline"}}, "no channel R, G, B or Y to read (it has one?line)"},
        {{{std::string(40, 'x')}}, "no channel R, G, B or Y to read (it has xxxxxxxxxxxxxxxxxxxxxxxxxxxxx...)"},
        {{{"B"}, {"G"}, {"R", U}}, "channel R holds unsigned integers, which ofxrender does not read"},
        {{{"A", U}, {"Y"}}, "channel A holds unsigned integers, which ofxrender does not read"},
        {{{"Y", U}}, "channel Y holds unsigned integers, which ofxrender does not read"},
        {{{"BY", Imf::HALF, 2}, {"RY", Imf::HALF, 2}, {"Y", Imf::HALF}},
         "its colour is stored as luminance and chroma (Y, RY, BY), which ofxrender does not read"},
        {{{"Y", Imf::HALF, 2}}, "channel Y is subsampled (2x2), which ofxrender does not read"},
    };
    TempFolder folder;
    const std::string path = folder / "refused.exr";
    for (const Case& c : cases) {
        WriteFixture(path, c.channels, Box(0, 0, 7, 7), Box(0, 0, 7, 7));
        Image image;
        std::string error;
        EXPECT_FALSE(ReadImage(path, &image, &error)) << c.reason;
        EXPECT_EQ(error, path + ": " + c.reason);
    }
    // a data window reaching too far beyond the display window to decode its rows
    WriteFixture(path, {{"Y", Imf::HALF}}, Box(0, 0, 7, 0), Box(-20000, 0, 20007, 0));
    Image image;
    std::string error;
    EXPECT_FALSE(ReadImage(path, &image, &error));
    EXPECT_EQ(error, path +
                         ": its data window is too large to read: rows of 40008 pixels, 1 of them over the display "
                         "window (at most 32768 pixels a row and 134217728 pixels)");
}

// A file cut off half-way is refused whichever channels it has and however it is laid out, with
// OpenEXR's reason, and its name said once.
TEST(ExrInput, CutOffFilesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<FixtureChannel> channels;
        bool tiled;
    } cases[] = {
        {"tiled Y", {{"Y", Imf::HALF}}, true},
        {"tiled RGB", {{"B"}, {"G"}, {"R"}}, true},
        {"scanline Y and A", {{"A"}, {"Y"}}, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string whole = folder / "whole.exr", cut = folder / "cut.exr";
        WriteFixture(whole, c.channels, Box(0, 0, 63, 63), Box(0, 0, 63, 63), c.tiled);
        Image image;
        std::string error;
        ASSERT_TRUE(ReadImage(whole, &image, &error)) << c.name << ": " << error;
        FILE* in = std::fopen(whole.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::vector<char> bytes(1 << 20);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
        std::fclose(in);
        FILE* out = std::fopen(cut.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size() / 2, out);
        std::fclose(out);
        EXPECT_FALSE(ReadImage(cut, &image, &error)) << c.name;
        EXPECT_EQ(error.rfind(cut + ": ", 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(Count(error, cut), 1) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
    }
}

// A "Motion Vectors" clip of Y alone moves the picture as the same gray in R, G and B does.
TEST(ExrInput, YOnlyVectorsDriveTheBlur)
{
    TempFolder folder;
    const std::string dir = patterns::PatternOf(folder.Path());
    const int n = 33;
    Image dot;
    dot.width = dot.height = n;
    dot.rgba.assign((size_t)n * n * 4, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) dot.Pixel(x, y)[3] = 1.0f;
    for (int k = 0; k < 3; ++k) dot.Pixel(n / 2, n / 2)[k] = 1.0f;
    const std::vector<std::vector<FixtureChannel>> vectors = {{{"Y", Imf::HALF}}, {{"B"}, {"G"}, {"R"}}};
    const Values gray = [](size_t, long long, long long) { return 0.75f; };  // up and right, everywhere
    for (int t = 1; t <= 2; ++t) {
        std::string error;
        ASSERT_TRUE(WriteImage(ExpandPattern(dir + "dot.%04d.png", t), dot, testhost::Depth::Byte, &error)) << error;
        WriteFixture(ExpandPattern(dir + "y.%04d.exr", t), vectors[0], Box(0, 0, n - 1, n - 1), Box(0, 0, n - 1, n - 1),
                     false, gray);
        WriteFixture(ExpandPattern(dir + "rgb.%04d.exr", t), vectors[1], Box(0, 0, n - 1, n - 1),
                     Box(0, 0, n - 1, n - 1), false, gray);
    }
    std::string blurred[2];
    const char* names[2] = {"y", "rgb"};
    for (int i = 0; i < 2; ++i) {
        ProgramRun run;
        run.argv = {OFXRENDER,  VECTORS_BUNDLE,
                    "--source", dir + "dot.%04d.png",
                    "--clip",   "Motion Vectors=" + dir + names[i] + ".%04d.exr",
                    "--frames", "2",
                    "--param",  "valMaxDisplace=8",
                    "--param",  "valMBAmount=1",
                    "--output", dir + names[i] + "-blur.%04d.png"};
        const ProgramResult r = RunProgram(run);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        blurred[i] = folder / (std::string(names[i]) + "-blur.0002.png");
    }
    Image y, rgb;
    std::string error;
    ASSERT_TRUE(ReadImage(blurred[0], &y, &error)) << error;
    ASSERT_TRUE(ReadImage(blurred[1], &rgb, &error)) << error;
    EXPECT_EQ(y.rgba, rgb.rgba);
    EXPECT_NE(y.rgba, dot.rgba) << "the vectors move the dot";
}
#endif

}  // namespace exrinput_test
