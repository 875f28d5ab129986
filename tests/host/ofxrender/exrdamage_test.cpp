// EXR files as OpenEXR writes them, of every compression, scanline and tiled: read to the floats
// the library's own reader gives; damaged in their chunks, refused in one line, never read with
// pixels that no chunk held; and headers too large for their display window refused in little
// memory. The files are written here through OpenEXR, then damaged byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/exrheader.h"
#include "testhost/ofxrender/imageio.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <half.h>
#endif

namespace exrdamage_test
{

using namespace ofxrender;

#ifdef VORLANE_HAVE_EXR
namespace
{
const Imf::Compression kCompressions[] = {
    Imf::NO_COMPRESSION,    Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,  Imf::PIZ_COMPRESSION,
    Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};
const char* const kCompressionNames[] = {"NONE", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24", "B44", "B44A", "DWAA", "DWAB"};

Imath::Box2i Box(int x0, int y0, int x1, int y1) { return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1)); }

// RGBA of `type` over the data window, 16x16 tiles or scanlines: noise (rows that compress to
// little), flat rows (that compress well), and a few values at the ends of the type's range.
void WriteRgba(const std::string& path, Imf::Compression compression, bool tiled, Imf::PixelType type,
               const Imath::Box2i& display, const Imath::Box2i& data, Imf::LineOrder order = Imf::INCREASING_Y)
{
    Imf::Header header(display, data);
    header.compression() = compression;
    header.lineOrder() = order;
    const int w = data.max.x - data.min.x + 1, h = data.max.y - data.min.y + 1;
    std::vector<float> floats((size_t)w * h * 4);
    unsigned noise = 77;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                noise = noise * 1664525u + 1013904223u;
                float v = (y / 8) % 3 == 1 ? 0.25f * (float)c : (float)((int)(noise >> 12) % 4001 - 2000) / 313.0f;
                if ((noise >> 8) % 89 == 0) v = (float[]){INFINITY, -0.0f, 6.0e-8f, 65504.0f, NAN}[(noise >> 16) % 5];
                floats[((size_t)y * w + x) * 4 + c] = v;
            }
    std::vector<half> halves(floats.begin(), floats.end());
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(type));
        void* first = type == Imf::HALF ? (void*)(halves.data() + c) : (void*)(floats.data() + c);
        const size_t size = type == Imf::HALF ? 2 : 4;
        fb.insert(names[c], Imf::Slice::Make(type, first, data, 4 * size, (size_t)w * 4 * size));
    }
    if (tiled) {
        header.setTileDescription(Imf::TileDescription(16, 16));
        Imf::TiledOutputFile out(path.c_str(), header);
        out.setFrameBuffer(fb);
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
        Imf::OutputFile out(path.c_str(), header);
        out.setFrameBuffer(fb);
        out.writePixels(h);
    }
}

// The frame as OpenEXR's own reader gives it, the data window's pixels at their place in the
// display window and transparent black around them.
std::vector<float> LibraryFrame(const std::string& path)
{
    Imf::InputFile file(path.c_str());
    const Imath::Box2i display = file.header().displayWindow(), data = file.header().dataWindow();
    const int w = data.max.x - data.min.x + 1, h = data.max.y - data.min.y + 1;
    std::vector<float> pixels((size_t)w * h * 4);
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer fb;
    for (int c = 0; c < 4; ++c) fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, data, 16, (size_t)w * 16));
    file.setFrameBuffer(fb);
    file.readPixels(data.min.y, data.max.y);
    const int fw = display.max.x - display.min.x + 1, fh = display.max.y - display.min.y + 1;
    std::vector<float> frame((size_t)fw * fh * 4, 0.0f);
    for (int y = std::max(display.min.y, data.min.y); y <= std::min(display.max.y, data.max.y); ++y)
        for (int x = std::max(display.min.x, data.min.x); x <= std::min(display.max.x, data.max.x); ++x)
            std::memcpy(&frame[((size_t)(y - display.min.y) * fw + (x - display.min.x)) * 4],
                        &pixels[((size_t)(y - data.min.y) * w + (x - data.min.x)) * 4], 16);
    return frame;
}

// Bit for bit, but that any NaN matches any NaN.
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b, std::string* where)
{
    if (a.size() != b.size()) {
        *where = std::to_string(a.size()) + " floats, not " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], 4) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) {
            *where = "float " + std::to_string(i) + " is " + std::to_string(a[i]) + ", not " + std::to_string(b[i]);
            return false;
        }
    return true;
}

std::string Slurp(const std::string& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}
void Put(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
uint64_t Uint64(const std::string& b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | (unsigned char)b[at + i];
    return v;
}
void SetInt32(std::string* b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) (*b)[at + i] = (char)((uint32_t)v >> (8 * i) & 0xff);
}
int32_t GetInt32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (unsigned char)b[at + i];
    return (int32_t)v;
}

int Count(const std::string& s, const std::string& part)
{
    int n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// ofxrender rendering one frame of the file as its Source.
ProgramResult RenderSource(const TempFolder& folder, const std::string& path)
{
    ProgramRun run;
    run.argv = {OFXRENDER, VORLANE3_BUNDLE, "--source", patterns::PatternOf(path), "--frames", "1",
                "--output", patterns::PatternOf(folder.Path()) + "out.%04d.png"};
    return RunProgram(run);
}

// Refused before any render: exit 2, and one line that names the file once.
void ExpectRefusal(const ProgramResult& r, const std::string& path, const std::string& reason, const std::string& what)
{
    EXPECT_EQ(r.exitCode, 2) << what << ": " << r.out << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << what << ": " << r.err;
    EXPECT_EQ(Count(r.err, path), 1) << what << ": " << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << what << ": " << r.out;
}
}  // namespace

// Every compression, scanline and tiled, HALF and FLOAT, read over a data window that crosses
// the display window, at one thread and at several: the library's own floats, bit for bit.
TEST(ExrChunks, EveryCompressionReadsAsTheLibraryReadsIt)
{
    TempFolder folder;
    const std::string path = folder / "valid.exr";
    const Imath::Box2i display = Box(0, 0, 39, 29), data = Box(-5, 3, 50, 40);
    for (size_t k = 0; k < sizeof kCompressions / sizeof *kCompressions; ++k)
        for (bool tiled : {false, true})
            for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
                const std::string what = std::string(kCompressionNames[k]) + (tiled ? " tiled" : " scanline") +
                                         (type == Imf::HALF ? " half" : " float");
                WriteRgba(path, kCompressions[k], tiled, type, display, data,
                          k % 2 ? Imf::DECREASING_Y : Imf::INCREASING_Y);
                const std::vector<float> want = LibraryFrame(path);
                for (int threads : {1, 4}) {
                    SetExrThreads(threads);
                    Image image;
                    std::string error, where;
                    ASSERT_TRUE(ReadImage(path, &image, &error)) << what << ": " << error;
                    EXPECT_TRUE(SameFloats(image.rgba, want, &where)) << what << ", " << threads << " threads: " << where;
                }
            }
    SetExrThreads(UsableCPUs());
}

// Of a multi-part file its first part is read, and of a mipmapped file its full-size level: as the
// library's own reader reads them.
TEST(ExrChunks, FirstPartAndFullSizeLevelAreRead)
{
    TempFolder folder;
    const std::string parts = folder / "parts.exr", mip = folder / "mip.exr";
    const Imath::Box2i display = Box(0, 0, 33, 20), data = Box(-3, 2, 30, 25);
    {
        Imf::Header headers[2] = {Imf::Header(display, data), Imf::Header(display, data)};
        for (int part = 0; part < 2; ++part) {
            headers[part].setName(part ? "second" : "first");
            headers[part].setType(Imf::SCANLINEIMAGE);
            for (const char* n : {"A", "B", "G", "R"}) headers[part].channels().insert(n, Imf::Channel(Imf::FLOAT));
        }
        Imf::MultiPartOutputFile out(parts.c_str(), headers, 2);
        std::vector<float> pixels((size_t)34 * 24 * 4);
        for (int part = 0; part < 2; ++part) {
            // the first part's values differ from pixel to pixel; the second's are all -1
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = part ? -1.0f : (float)(i % 251) / 64.0f;
            Imf::FrameBuffer fb;
            const char* names[4] = {"R", "G", "B", "A"};
            for (int c = 0; c < 4; ++c)
                fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, data, 16, 34 * 16));
            Imf::OutputPart p(out, part);
            p.setFrameBuffer(fb);
            p.writePixels(24);
        }
    }
    Image image;
    std::string error, where;
    ASSERT_TRUE(ReadImage(parts, &image, &error)) << error;
    EXPECT_TRUE(SameFloats(image.rgba, LibraryFrame(parts), &where)) << "multi-part: " << where;
    EXPECT_EQ(image.Pixel(5, 5)[0], (float)(((3 * 34 + 8) * 4) % 251) / 64.0f) << "the first part's pixel";
    {
        Imf::Header h(display, data);
        h.setTileDescription(Imf::TileDescription(8, 8, Imf::MIPMAP_LEVELS));
        std::vector<float> pixels((size_t)34 * 24, 0.0f);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (float)i;
        h.channels().insert("Y", Imf::Channel(Imf::FLOAT));
        Imf::FrameBuffer fb;
        fb.insert("Y", Imf::Slice::Make(Imf::FLOAT, pixels.data(), data));
        Imf::TiledOutputFile out(mip.c_str(), h);
        out.setFrameBuffer(fb);
        for (int l = 0; l < out.numLevels(); ++l) out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
    }
    ASSERT_TRUE(ReadImage(mip, &image, &error)) << error;
    EXPECT_EQ(image.width, 34);
    EXPECT_EQ(image.height, 21);
    EXPECT_EQ(image.Pixel(10, 0)[3], 0.0f) << "above the data window";
    EXPECT_EQ(image.Pixel(10, 5)[1], (float)((5 - 2) * 34 + 13)) << "the full-size level's pixel";
    EXPECT_EQ(image.Pixel(10, 5)[3], 1.0f);
}

// A deep file as OpenEXR writes it (here with Z, which the library's own reader used to flatten)
// is refused, in one line, before OpenEXR opens it.
TEST(ExrChunks, DeepFilesAreRefused)
{
    TempFolder folder;
    const std::string path = folder / "deep.exr";
    {
        Imf::Header h(8, 4);
        h.compression() = Imf::ZIPS_COMPRESSION;
        h.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        h.channels().insert("R", Imf::Channel(Imf::HALF));
        h.setType(Imf::DEEPSCANLINE);
        Imf::DeepScanLineOutputFile out(path.c_str(), h);
        std::vector<unsigned> counts(32, 1);
        std::vector<float> z(32, 1.0f);
        std::vector<half> r(32, half(0.5f));
        std::vector<float*> zp(32);
        std::vector<half*> rp(32);
        for (int i = 0; i < 32; ++i) {
            zp[i] = &z[i];
            rp[i] = &r[i];
        }
        Imf::DeepFrameBuffer fb;
        fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, (char*)counts.data(), 4, 32));
        fb.insert("Z", Imf::DeepSlice(Imf::FLOAT, (char*)zp.data(), sizeof(float*), 8 * sizeof(float*), sizeof(float)));
        fb.insert("R", Imf::DeepSlice(Imf::HALF, (char*)rp.data(), sizeof(half*), 8 * sizeof(half*), sizeof(half)));
        out.setFrameBuffer(fb);
        out.writePixels(4);
    }
    ExpectRefusal(RenderSource(folder, path), path, path + ": it holds deep data, which ofxrender does not read", "deep");
}

// A chunk that holds fewer bytes than its pixels take is refused, whichever compression and layout:
// one of size 0, the file cut right after a chunk's leader, and a data window widened in the header
// (its chunks then decompress to fewer bytes than its rows need).
TEST(ExrChunks, DamagedChunksAreRefusedInOneLine)
{
    TempFolder folder;
    const std::string whole = folder / "whole.exr", damaged = folder / "damaged.exr";
    int refused = 0;
    for (size_t k = 0; k < sizeof kCompressions / sizeof *kCompressions; ++k)
        for (bool tiled : {false, true}) {
            WriteRgba(whole, kCompressions[k], tiled, Imf::HALF, Box(0, 0, 47, 63), Box(0, 0, 47, 63));
            const std::string bytes = Slurp(whole);
            ExrHeader header;
            std::string error;
            ASSERT_TRUE(ReadExrHeader(whole, &header, &error)) << error;
            const long long chunks = header.parts[0].Chunks();
            const uint64_t middle = Uint64(bytes, (size_t)(header.headerBytes + 8 * (chunks / 2)));
            const size_t leader = tiled ? 20 : 8;  // tile coordinates and levels, or the row; then the size
            const size_t window = bytes.find(std::string("dataWindow\0box2i\0", 17)) + 17 + 4;
            std::string empty = bytes, widened = bytes;
            SetInt32(&empty, (size_t)middle + leader - 4, 0);
            SetInt32(&widened, window + 8, GetInt32(bytes, window + 8) + 16);
            const struct {
                const char* name;
                std::string bytes;
            } damages[] = {{"a chunk of size 0", empty},
                           {"cut after a chunk's leader", bytes.substr(0, (size_t)middle + leader)},
                           {"a data window widened", widened}};
            for (const auto& d : damages) {
                const std::string what =
                    std::string(kCompressionNames[k]) + (tiled ? " tiled, " : " scanline, ") + d.name;
                Put(damaged, d.bytes);
                const ProgramResult r = RenderSource(folder, damaged);
                ExpectRefusal(r, damaged, damaged + ": ", what);
                refused += r.exitCode == 2;
            }
        }
    EXPECT_EQ(refused, 60);
}

// Chunks that the library's own decoders read (DWAA, B44) with bytes that do not decode: refused
// with the library's reason, on one line that names the file once.
TEST(ExrChunks, UndecodableChunksAreRefusedInOneLine)
{
    TempFolder folder;
    const std::string whole = folder / "whole.exr", damaged = folder / "damaged.exr";
    for (Imf::Compression c : {Imf::DWAA_COMPRESSION, Imf::B44_COMPRESSION}) {
        WriteRgba(whole, c, false, Imf::HALF, Box(0, 0, 47, 63), Box(0, 0, 47, 63));
        std::string bytes = Slurp(whole);
        ExrHeader header;
        std::string error;
        ASSERT_TRUE(ReadExrHeader(whole, &header, &error)) << error;
        // the first chunk's bytes overwritten, its size kept
        const uint64_t first = Uint64(bytes, (size_t)header.headerBytes);
        for (size_t i = (size_t)first + 8; i < (size_t)first + 8 + 40 && i < bytes.size(); ++i) bytes[i] = (char)0xff;
        Put(damaged, bytes);
        Image image;
        EXPECT_FALSE(ReadImage(damaged, &image, &error));
        EXPECT_LE(Count(error, "Cannot read image file"), 1) << error;

        EXPECT_EQ(Count(error, damaged), 1) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}
#endif

}  // namespace exrdamage_test
