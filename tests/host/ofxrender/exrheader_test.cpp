// ofxrender's own reading of an EXR header, before OpenEXR opens the file: damaged headers, deep
// data and windows or chunks too large for the display window are refused in one line. The
// headers are written byte by byte here, as the file format lays them out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testhost/ofxrender/exrheader.h"
#include "testhost/ofxrender/imageio.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfTiledOutputFile.h>
#include <half.h>
#endif

namespace exrheader_test
{

using namespace ofxrender;

namespace
{
std::string Int32(int64_t v)
{
    const uint32_t u = (uint32_t)v;
    return std::string{(char)(u & 0xff), (char)(u >> 8 & 0xff), (char)(u >> 16 & 0xff), (char)(u >> 24)};
}
std::string Attr(const std::string& name, const std::string& type, const std::string& value)
{
    return name + '\0' + type + '\0' + Int32((int64_t)value.size()) + value;
}
std::string Box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return Int32(x0) + Int32(y0) + Int32(x1) + Int32(y1); }
std::string Channel(const std::string& name, int type, int sampling = 1)
{
    return name + '\0' + Int32(type) + std::string(4, '\0') + Int32(sampling) + Int32(sampling);
}

// A part's header: half RGB unless `channels` are given, compression NONE, the windows given,
// and tiles where `tiles` is not empty.
struct PartSpec {
    std::string display = Box(0, 0, 7, 7), data = Box(0, 0, 7, 7);
    std::string channels = Channel("B", 1) + Channel("G", 1) + Channel("R", 1);
    char compression = 0;
    std::string tiles;     // a tiledesc value
    std::string type;      // a "type" attribute, if any
    std::string extra;     // more attributes
    int64_t chunkCount = -1;
};
std::string PartHeader(const PartSpec& p)
{
    std::string h = Attr("channels", "chlist", p.channels + '\0') + Attr("compression", "compression", {p.compression}) +
                    Attr("dataWindow", "box2i", p.data) + Attr("displayWindow", "box2i", p.display) +
                    Attr("lineOrder", "lineOrder", {'\0'}) + Attr("pixelAspectRatio", "float", Int32(0x3f800000)) +
                    Attr("screenWindowCenter", "v2f", std::string(8, '\0')) +
                    Attr("screenWindowWidth", "float", Int32(0x3f800000));
    if (!p.tiles.empty()) h += Attr("tiles", "tiledesc", p.tiles);
    if (!p.type.empty()) h += Attr("type", "string", p.type);
    if (p.chunkCount >= 0) h += Attr("chunkCount", "int", Int32(p.chunkCount));
    return h + p.extra + '\0';
}
std::string TileDesc(int64_t w, int64_t h, int mode = 0) { return Int32(w) + Int32(h) + std::string(1, (char)mode); }

const std::string kMagic = Int32(20000630);
// A single-part file: magic, version 2 with `flags`, the header, and `tail` bytes of zeros for
// its offset table and chunks.
std::string File(const PartSpec& p, int flags = 0, size_t tail = 4096)
{
    return kMagic + Int32(2 | flags) + PartHeader(p) + std::string(tail, '\0');
}

void Put(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int Count(const std::string& s, const std::string& part)
{
    int n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// The refusal of a file: one line that names it once, with `reason`.
void ExpectRefused(const std::string& path, const std::string& reason, const std::string& what)
{
    Image image;
    std::string error;
    EXPECT_FALSE(ReadImage(path, &image, &error)) << what;
    EXPECT_NE(error.find(reason), std::string::npos) << what << ": " << error;
    EXPECT_EQ(Count(error, path), 1) << what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << what << ": " << error;
}
}  // namespace

TEST(ExrHeader, DamagedHeadersAreRefusedInOneLine)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    PartSpec wrongType, shortBox, noLineOrder, badCompression, badSampling, longName, cutChannels, badTiles,
        badCount, zeroTile, oddSampling;
    wrongType.extra = Attr("compression", "int", Int32(0));
    shortBox.extra = Attr("dataWindow", "box2i", Int32(0) + Int32(0) + Int32(7));
    badCompression.compression = 12;
    badSampling.channels = Channel("R", 1, 0);
    longName.channels = Channel(std::string(32, 'R'), 1);
    cutChannels.channels = "R" + std::string(1, '\0') + Int32(1);
    badTiles.tiles = TileDesc(16, 16, 3);
    zeroTile.tiles = TileDesc(0, 16);
    badCount.chunkCount = 9;
    PartSpec typed;
    typed.type = "scanlineimage";
    typed.chunkCount = 8;
    oddSampling.channels = Channel("R", 1) + Channel("Z", 1, 3);
    const std::string good = File(PartSpec());
    std::string noOrder = good;
    noOrder.replace(noOrder.find("lineOrder\0", 0, 10), 9, "lineOrdeX");
    std::string negative = good;
    negative.replace(negative.find("float") + 6, 4, Int32(-4));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"not EXR", "P6\n8 8\n255\n" + std::string(200, 'x'), ": not an EXR file"},
        {"empty", "", ": not an EXR file"},
        {"version 3", kMagic + Int32(3) + PartHeader(PartSpec()), "version field 3"},
        {"unknown flag", kMagic + Int32(2 | 0x4000) + PartHeader(PartSpec()), "flags 0x4000"},
        {"cut in its header", good.substr(0, 60), "damaged EXR header: the file ends in attribute"},
        {"cut in a name", good.substr(0, 10), "damaged EXR header: the file ends in an attribute's name"},
        {"negative size", negative, "has a size of -4"},
        {"attribute of the wrong type", File(wrongType), "attribute compression is of type int, not compression"},
        {"box of 12 bytes", File(shortBox), "attribute dataWindow holds 12 bytes, not 16"},
        {"no line order", noOrder, "no lineOrder attribute"},
        {"unknown compression", File(badCompression), "unknown compression 12"},
        {"sampling 0", File(badSampling), "channel R has sampling 0x0"},
        {"name of 32 bytes", File(longName), "a channel's name is longer than 31 bytes"},
        {"channel list cut", File(cutChannels), "its channel list is cut off at channel R"},
        {"sampling that does not divide", File(oddSampling), "channel Z's sampling does not divide the data window"},
        {"tiles of no kind", File(badTiles, 0x200), "its tiles' levels are of an unknown kind"},
        {"tiles of no width", File(zeroTile, 0x200), "its tiles are 0x16"},
        {"tiled without tiles", File(PartSpec(), 0x200), "no tiles attribute"},
        {"chunk count", File(badCount), "its chunkCount is 9 where its layout has 8 chunks"},
        {"offset table past the end", File(PartSpec(), 0, 40), "its offset tables (8 chunks) run past its end"},
        {"multi-part without a type", kMagic + Int32(2 | 0x1000) + PartHeader(PartSpec()) + '\0', "a part has no type"},
        {"multi-part cut", kMagic + Int32(2 | 0x1000) + PartHeader(typed), "the file ends in its headers"},
    };
    TempFolder folder;
    const std::string path = folder / "damaged.exr";
    for (const Case& c : cases) {
        Put(path, c.bytes);
        ExpectRefused(path, c.reason, c.name);
    }
    // a header over the bound: a preview image of 16 MiB (the file's bytes past it left sparse)
    PartSpec big;
    big.extra = "preview" + std::string(1, '\0') + "preview" + std::string(1, '\0') + Int32(kMaxExrHeaderBytes);
    Put(path, File(big, 0, 0));
    ASSERT_EQ(truncate(path.c_str(), kMaxExrHeaderBytes + 4096), 0);
    ExpectRefused(path, "its header is larger than ofxrender reads (over 16777216 bytes)", "a huge attribute");
    Put(path, File(big, 0, 0));
    ExpectRefused(path, "damaged EXR header: the file ends in attribute preview", "a huge attribute, cut");
}

// A deep file, scanline or tiled, single- or multi-part, is refused from its header alone: OpenEXR
// never opens it (its own refusal of a damaged deep header leaks).
TEST(ExrHeader, DeepFilesAreRefused)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    PartSpec image, deepScan, deepTile;
    image.type = "scanlineimage";
    image.chunkCount = 8;
    deepScan.type = "deepscanline";
    deepTile.type = "deeptile";
    deepTile.tiles = TileDesc(4, 4);
    const std::string multi = kMagic + Int32(2 | 0x1000 | 0x800);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"deep scanlines", File(deepScan, 0x800), ": it holds deep data, which ofxrender does not read"},
        {"deep tiles", File(deepTile, 0x800 | 0x200), ": it holds deep data"},
        {"deep, its header cut", File(deepScan, 0x800).substr(0, 30), ": it holds deep data"},
        {"deep by its type alone", File(deepScan), ": it holds deep data"},
        {"a deep second part", multi + PartHeader(image) + PartHeader(deepTile) + '\0' + std::string(512, '\0'),
         ": part 2 of it holds deep data, which ofxrender does not read"},
    };
    TempFolder folder;
    const std::string path = folder / "deep.exr";
    for (const Case& c : cases) {
        Put(path, c.bytes);
        ExpectRefused(path, c.reason, c.name);
    }
}

// The limits follow the display window: real layouts (overscan, whole-image tiles, tiles up to
// 512x512 over any image, blocks of rows of a wide frame) pass; chunks and windows far beyond the
// display window are refused before any memory is taken for them.
TEST(ExrHeader, LimitsFollowTheDisplayWindow)
{
    auto part = [](ExrBox display, ExrBox data, long long tw, long long th, ExrCompression c, int channels,
                   int levels = 0) {
        ExrPart p;
        p.display = display;
        p.data = data;
        p.tiled = tw > 0;
        p.tileWidth = tw;
        p.tileHeight = th;
        p.levelMode = levels;
        p.compression = c;
        for (int i = 0; i < channels; ++i) p.channels.push_back({"c" + std::to_string(i), ExrSampleType::Float, 1, 1});
        return p;
    };
    const ExrCompression Z = ExrCompression::Zip;
    const ExrBox hd = {0, 0, 1919, 1079}, tiny = {0, 0, 1, 1}, strip = {0, 0, 23, 1023};
    struct Case {
        const char* name;
        ExrPart part;
        const char* refusal;  // null: read
    } cases[] = {
        {"overscan, one tile for all of it", part(hd, {-192, -108, 2111, 1187}, 2304, 1296, Z, 4), nullptr},
        {"overscan, 64x64 mipmapped", part(hd, {-192, -108, 2111, 1187}, 64, 64, Z, 4, 1), nullptr},
        {"512x512 tiles over 2x2", part(tiny, {0, 0, 1, 1}, 512, 512, Z, 4), nullptr},
        {"512x512 tiles, ripmapped, over 2x2", part(tiny, {0, 0, 511, 511}, 512, 512, Z, 4, 2), nullptr},
        {"64x64 tiles of a wide strip", part(strip, {-16372, 0, 16395, 1023}, 64, 64, Z, 4), nullptr},
        {"DWAB rows of a frame", part(hd, hd, 0, 0, ExrCompression::Dwab, 4), nullptr},
        {"a hundred half channels", part(hd, hd, 0, 0, Z, 100), nullptr},
        {"one tile of a wide strip", part(strip, {-16372, 0, 16395, 1023}, 32768, 1024, Z, 4),
         ": its chunks are too large to read: tiles of 32768x1024 pixels (at most 262144 pixels for a 24x1024 "
         "display window)"},
        {"data rows of 2^26", part({0, 0, 23, 15}, {0, 0, 23, (1 << 26) - 1}, 0, 0, ExrCompression::None, 4),
         ": its data window is too large to read: 24x67108864 (at most 32768 pixels a side)"},
        {"data rows across all ints", part({0, 0, 23, 15}, {0, INT_MIN, 23, INT_MAX}, 0, 0, Z, 4),
         ": its data window is too large to read: 24x4294967296"},
        {"1x1 tiles", part({0, 0, 23, 15}, {0, 0, 4095, 4095}, 1, 1, Z, 1),
         ": it has too many chunks to read: 16777216 tiles (at most 262144 for a 24x16 display window)"},
        {"channels of a whole-image tile", part(tiny, {0, 0, 511, 511}, 512, 512, Z, 40),
         ": its chunks are too large to read: tiles of 41943040 bytes (40 channels; at most 8388608 bytes"},
    };
    for (Case& c : cases) {
        std::string error;
        if (c.name == std::string("a hundred half channels"))
            for (ExrChannel& ch : c.part.channels) ch.type = ExrSampleType::Half;
        const bool read = CheckExrLimits(c.part, "x.exr", &error);
        if (!c.refusal) {
            EXPECT_TRUE(read) << c.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(read) << c.name;
        EXPECT_EQ(error.rfind("x.exr", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
    }
}

// Headers whose windows or chunks are far larger than their display window, in files of a few
// kilobytes: refused by ofxrender in one line, before OpenEXR builds anything for them, in about
// the memory a refusal of a file that is not EXR takes (OpenEXR alone took gigabytes for some).
TEST(ExrHeader, OversizedHeadersAreRefusedInLittleMemory)
{
    if (!HaveExr()) GTEST_SKIP() << "this build has no OpenEXR";
    PartSpec rows, farRows, wideTile, tinyTiles;
    rows.display = farRows.display = tinyTiles.display = Box(0, 0, 23, 15);
    rows.data = Box(0, 0, 23, (1 << 26) - 1);
    farRows.data = Box(0, -(1 << 30), 23, 1 << 30);
    wideTile.display = Box(0, 0, 23, 1023);
    wideTile.data = Box(-16372, 0, 16395, 1023);
    wideTile.tiles = TileDesc(32768, 1024);
    tinyTiles.data = Box(0, 0, 4095, 4095);
    tinyTiles.tiles = TileDesc(1, 1);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"not EXR (the measure)", std::string(4096, 'x'), ": not an EXR file"},
        {"2^26 rows", File(rows), ": its data window is too large to read: 24x67108864 (at most 32768 pixels a side)"},
        {"2^31 rows", File(farRows), ": its data window is too large to read: 24x2147483649"},
        {"one tile of 32768x1024", File(wideTile, 0x200), ": its chunks are too large to read: tiles of 32768x1024"},
        {"16777216 tiles", File(tinyTiles, 0x200), ": it has too many chunks to read: 16777216 tiles"},
    };
    TempFolder folder;
    const std::string path = folder / "large.exr";
#ifdef VORLANE_HAVE_EXR
    // and a whole file, as OpenEXR writes it: one 32768x1024 tile of RGB over a 24x1024 display
    // window, which decodes to 192 MiB
    const std::string tile = folder / "tile.exr";
    {
        Imf::Header h(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(23, 1023)),
                      Imath::Box2i(Imath::V2i(-16372, 0), Imath::V2i(16395, 1023)));
        h.setTileDescription(Imf::TileDescription(32768, 1024));
        std::vector<half> row(32768, half(0.5f));  // every row the same
        Imf::FrameBuffer fb;
        for (const char* n : {"B", "G", "R"}) {
            h.channels().insert(n, Imf::Channel(Imf::HALF));
            fb.insert(n, Imf::Slice(Imf::HALF, (char*)(row.data() + 16372), sizeof(half), 0));
        }
        Imf::TiledOutputFile out(tile.c_str(), h);
        out.setFrameBuffer(fb);
        out.writeTile(0, 0);
    }
    FILE* in = std::fopen(tile.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string whole(1 << 20, '\0');
    whole.resize(std::fread(&whole[0], 1, whole.size(), in));
    std::fclose(in);
    cases.push_back({"a whole tile of 32768x1024", whole, ": its chunks are too large to read: tiles of 32768x1024"});
#endif
    long baseline = 0;
    for (const Case& c : cases) {
        Put(path, c.bytes);
        ProgramRun run;
        run.argv = {OFXRENDER, VORLANE3_BUNDLE, "--source", patterns::PatternOf(path), "--frames", "1",
                    "--output", patterns::PatternOf(folder.Path()) + "out.%04d.png"};
        const ProgramResult r = RunProgram(run);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        EXPECT_EQ(Count(r.err, "\n"), 1) << c.name << ": " << r.err;
        EXPECT_EQ(Count(r.err, path), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(path + c.reason), std::string::npos) << c.name << ": " << r.err;
        ASSERT_GT(r.peakKilobytes, 0) << c.name;
        if (!baseline) baseline = r.peakKilobytes;
        EXPECT_LT(r.peakKilobytes, baseline + 64 * 1024) << c.name << ": " << r.peakKilobytes << " KB";
    }
}

// Chunk counts of every layout, as OpenEXR lays the offset table out: the levels of mipmaps and
// ripmaps, rounded down or up.
TEST(ExrHeader, ChunkCountsOfEveryLayout)
{
    struct Case {
        ExrBox data;
        long long tw, th;
        int levels, rounding;
        ExrCompression c;
        long long chunks;
    } cases[] = {
        {{0, 0, 63, 95}, 0, 0, 0, 0, ExrCompression::Zip, 6},
        {{0, -5, 9, 95}, 0, 0, 0, 0, ExrCompression::Dwab, 1},
        {{0, 0, 63, 95}, 0, 0, 0, 0, ExrCompression::Rle, 96},
        {{0, 0, 63, 95}, 16, 16, 0, 0, ExrCompression::Zip, 24},
        {{0, 0, 99, 36}, 16, 16, 1, 0, ExrCompression::Zip, 7 * 3 + 4 * 2 + 2 * 1 + 1 + 1 + 1 + 1},  // 100x37 .. 1x1
        {{0, 0, 99, 36}, 16, 16, 1, 1, ExrCompression::Zip, 7 * 3 + 4 * 2 + 2 * 1 + 1 + 1 + 1 + 1 + 1},
        {{0, 0, 99, 36}, 16, 16, 2, 0, ExrCompression::Zip, (7 + 4 + 2 + 1 + 1 + 1 + 1) * (3 + 2 + 1 + 1 + 1 + 1)},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, 1, 0, 0, ExrCompression::Zip, 1LL << 62},
    };
    for (const Case& c : cases) {
        ExrPart p;
        p.data = c.data;
        p.tiled = c.tw > 0;
        p.tileWidth = c.tw;
        p.tileHeight = c.th;
        p.levelMode = c.levels;
        p.roundingMode = c.rounding;
        p.compression = c.c;
        EXPECT_EQ(p.Chunks(), c.chunks) << c.data.maxX << "x" << c.data.maxY << " " << c.tw << " " << c.levels;
    }
}

}  // namespace exrheader_test
