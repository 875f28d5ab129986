#include "testhost/ofxrender/imageio.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/exrread.h"
#include "testhost/ofxrender/imagesize.h"
#include "testhost/ofxrender/outputfile.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#endif

namespace ofxrender {

namespace {
bool EndsWith(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};

// What libpng says, kept for our own one line instead of its lines on standard error: the error
// that stops a read or write, and the first warning before it (a damaged header often warns
// first and fails after).
struct PngMessages {
    std::string error, warning;

    static void OnError(png_structp png, png_const_charp message)
    {
        if (auto* m = static_cast<PngMessages*>(png_get_error_ptr(png))) m->error = message ? message : "";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp png, png_const_charp message)
    {
        auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
        if (m && m->warning.empty()) m->warning = message ? message : "";
    }
    // "error (first warning)", or whichever of them there is.
    std::string Reason() const
    {
        if (error.empty()) return warning;
        if (warning.empty() || warning == error) return error;
        return error + " (" + warning + ")";
    }
};

// libpng's steps of a read or a write, each under its own error jump: an error libpng reports
// comes back as false. Only plain values live in these frames, so that the jump back into them
// finds nothing it could have left stale (the callers keep the strings and buffers).
bool PngReadHeader(png_structp png, png_infop info, FILE* f, int* bitDepth)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    *bitDepth = png_get_bit_depth(png, info);
    int colour = png_get_color_type(png, info);
    png_set_expand(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, *bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    if (*bitDepth == 16) png_set_swap(png);
    // asked for, not left to png_read_image: it would warn of its own, and a damaged interlaced file
    // would be refused with that warning, which reads as the caller's fault
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool PngReadRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// PNG through the classic libpng interface, so that 16-bit codes arrive exactly as stored
// (no gamma conversion, no premultiplication).
bool ReadPng(const std::string& path, Image* image, std::string* error)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char sig[8] = {0};
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        *error = path + ": not a PNG file";
        return false;
    }
    PngMessages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, PngMessages::OnError,
                                             PngMessages::OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = path + ": out of memory";
        return false;
    }
    auto damaged = [&] {
        png_destroy_read_struct(&png, &info, nullptr);
        const std::string reason = messages.Reason();
        *error = path + ": damaged PNG file" + (reason.empty() ? "" : " (libpng: " + reason + ")");
        return false;
    };
    int bitDepth = 0;
    if (!PngReadHeader(png, info, f.get(), &bitDepth)) return damaged();
    // the header's size is checked before anything of that size is allocated
    if (!CheckImageSize(png_get_image_width(png, info), png_get_image_height(png, info), path, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    int w = (int)png_get_image_width(png, info), h = (int)png_get_image_height(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> buf(rowBytes * (size_t)h);
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; ++y) rows[(size_t)y] = buf.data() + rowBytes * (size_t)y;
    if (!PngReadRows(png, rows.data())) return damaged();
    png_destroy_read_struct(&png, &info, nullptr);

    bool sixteen = bitDepth == 16;
    image->width = w;
    image->height = h;
    image->bits = sixteen ? 16 : 8;
    image->rgba.resize((size_t)w * h * 4);
    for (size_t i = 0; i < image->rgba.size(); ++i) {
        if (sixteen) {
            uint16_t v;
            std::memcpy(&v, &buf[i * 2], 2);
            image->rgba[i] = v / 65535.0f;
        } else {
            image->rgba[i] = buf[i] / 255.0f;
        }
    }
    return true;
}

float Clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

// Bytes of an image being encoded, in large blocks (see testhost/largeblocks.h): an HD frame's
// rows cost a few page faults and no clearing pass, and the file's room is taken at once, so that
// its bytes go in without the copies and page faults of a buffer that grows.
using Encoded = std::vector<unsigned char, testhost::ZeroedBlocks<unsigned char>>;

void AppendEncoded(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Encoded*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");  // no exception may pass through libpng
    }
}

// The stored code of a fraction: clamped to 0..1, rounded half up.
void PngCodes(const float* v, size_t count, bool sixteen, unsigned char* out)
{
    for (size_t i = 0; i < count; ++i) {
        float c = Clamp01(v[i]);
        if (sixteen) {
            uint16_t s = (uint16_t)(c * 65535.0f + 0.5f);
            std::memcpy(&out[i * 2], &s, 2);
        } else {
            out[i] = (unsigned char)(c * 255.0f + 0.5f);
        }
    }
}

// ---- levels 0 and 1 without libpng's row loop ----------------------------------------------------
// libpng filters and deflates one row after the other. At the fast levels every row gets one filter
// (Paeth at level 1, none at 0), which depends only on the row and the one above: the rows are
// filtered in bands on all processors first, then handed to zlib exactly as libpng hands them
// (one call per row, output taken in IDAT chunks of libpng's buffer size, the same stream
// settings), so that the file is byte for byte the one libpng writes.
const uInt kIdatBytes = 8192;  // libpng's compression buffer (PNG_ZBUF_SIZE)

void PutU32(Encoded& out, uint32_t v)
{
    const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                (unsigned char)v};
    out.insert(out.end(), b, b + 4);
}

void PutChunk(Encoded& out, const char* type, const unsigned char* data, size_t size)
{
    PutU32(out, (uint32_t)size);
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    PutU32(out, (uint32_t)crc32(0L, out.data() + at, (uInt)(size + 4)));
}

// Row `y` of `codes` (rows of `rowBytes`, pixels of `bpp` bytes) filtered by Paeth into `out`,
// its filter byte first; the row above the first is zeros.
void PaethRow(const unsigned char* codes, size_t rowBytes, size_t bpp, int y, unsigned char* out)
{
    const unsigned char* r = codes + (size_t)y * rowBytes;
    const unsigned char* up = y > 0 ? r - rowBytes : nullptr;
    out[0] = PNG_FILTER_VALUE_PAETH;
    unsigned char* o = out + 1;
    if (!up) {
        // above and upper left are zero: the predictor is the left byte
        for (size_t i = 0; i < rowBytes; ++i) o[i] = (unsigned char)(r[i] - (i >= bpp ? r[i - bpp] : 0));
        return;
    }
    for (size_t i = 0; i < bpp && i < rowBytes; ++i) o[i] = (unsigned char)(r[i] - up[i]);
    for (size_t i = bpp; i < rowBytes; ++i) {
        const int a = r[i - bpp], b = up[i], c = up[i - bpp];
        const int p = b - c, q = a - c;
        const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
        o[i] = (unsigned char)(r[i] - pred);
    }
}

// The whole file into `out`, its pixel rows `codes` (top row first, 16-bit samples most
// significant byte first). False when zlib fails (out of memory).
bool EncodeFastPng(const unsigned char* codes, int width, int height, bool sixteen, int level, Encoded& out)
{
    const size_t bpp = sixteen ? 8 : 4, rowBytes = (size_t)width * bpp, lineBytes = rowBytes + 1;
    Encoded lines(lineBytes * (size_t)height);  // large blocks: no clearing pass, few page faults
    InRowBands(height, [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            unsigned char* line = lines.data() + (size_t)y * lineBytes;
            if (level >= 1) {
                PaethRow(codes, rowBytes, bpp, y, line);
            } else {
                line[0] = PNG_FILTER_VALUE_NONE;
                std::memcpy(line + 1, codes + (size_t)y * rowBytes, rowBytes);
            }
        }
    });
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.insert(out.end(), kSignature, kSignature + 8);
    unsigned char ihdr[13] = {0};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = (unsigned char)((uint32_t)width >> (24 - 8 * i));
        ihdr[4 + i] = (unsigned char)((uint32_t)height >> (24 - 8 * i));
    }
    ihdr[8] = sixteen ? 16 : 8;
    ihdr[9] = PNG_COLOR_TYPE_RGB_ALPHA;
    PutChunk(out, "IHDR", ihdr, 13);

    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // libpng's settings: a 32 KB window, memory level 8, and the filtered strategy when rows are
    // filtered
    if (deflateInit2(&zs, level, Z_DEFLATED, 15, 8, level >= 1 ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    unsigned char idat[kIdatBytes];
    zs.next_out = idat;
    zs.avail_out = kIdatBytes;
    bool ok = true;
    // one call per row with no flush, then one that finishes the stream, as libpng makes them
    for (int y = 0; y <= height && ok; ++y) {
        const bool finish = y == height;
        zs.next_in = finish ? nullptr : lines.data() + (size_t)y * lineBytes;
        zs.avail_in = finish ? 0 : (uInt)lineBytes;
        const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int ret = deflate(&zs, flush);
            if (zs.avail_out == 0) {
                PutChunk(out, "IDAT", idat, kIdatBytes);
                zs.next_out = idat;
                zs.avail_out = kIdatBytes;
                if (ret == Z_OK && flush != Z_NO_FLUSH) continue;
            }
            if (ret == Z_OK) {
                if (zs.avail_in == 0) {
                    if (finish) ok = false;  // libpng counts this a failure too
                    break;
                }
            } else if (ret == Z_STREAM_END && finish) {
                const size_t size = kIdatBytes - zs.avail_out;
                if (size > 0) PutChunk(out, "IDAT", idat, size);
                break;
            } else {
                ok = false;
                break;
            }
        }
    }
    deflateEnd(&zs);
    if (ok) PutChunk(out, "IEND", nullptr, 0);
    return ok;
}

// libpng's steps of a write, under their own error jump (see PngReadHeader).
template <class Fill>
bool PngWriteSteps(png_structp png, png_infop info, Encoded* encoded, int width, int height, bool sixteen, int level,
                   Fill& fill, unsigned char* row)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, encoded, AppendEncoded, nullptr);
    png_set_compression_level(png, level < 0 ? 0 : level > 9 ? 9 : level);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // At the fast levels choosing a row filter among all five costs about as much as the
    // compression itself: level 1 filters every row by its neighbours (Paeth, which rarely does
    // worse than the choice), level 0 stores rows as they are. The pixels are the same.
    if (level <= 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    else if (level == 1)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    if (sixteen) png_set_swap(png);
    for (int y = 0; y < height; ++y) {
        fill(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

// RGBA PNG of `width` x `height`, row `y` (top row first) put into `row` by `fill(y, row)`; one
// row is held at a time. Encoded in memory, then written and closed as one checked file.
template <class Fill>
bool EncodePng(const OutputPlan& plan, int width, int height, bool sixteen, int level, Fill fill, std::string* error)
{
    const size_t rowBytes = (size_t)width * 4 * (sixteen ? 2 : 1);
    // every byte of a row is written by `fill`: the row is not cleared first
    std::unique_ptr<unsigned char[]> row(new unsigned char[rowBytes > 0 ? rowBytes : 1]);
    Encoded encoded;
    // room for the rows stored as they are (what deflate gives at worst, near enough): the pages
    // not written are never touched
    const size_t raw = (rowBytes + 1) * (size_t)(height > 0 ? height : 0);
    try {
        encoded.reserve(raw + raw / 64 + 4096);
    } catch (const std::bad_alloc&) {
        // the buffer grows as the bytes come, or says it cannot
    }
    // libpng narrows zlib's window for images of 16 KB and less: those small ones stay with it
    if (level <= 1 && raw > 16384) {
        Encoded codes(rowBytes * (size_t)height);
        for (int y = 0; y < height; ++y) fill(y, codes.data() + rowBytes * (size_t)y);
        if (sixteen)  // most significant byte first in the file
            for (size_t i = 0; i + 1 < codes.size(); i += 2) std::swap(codes[i], codes[i + 1]);
        if (!EncodeFastPng(codes.data(), width, height, sixteen, level < 0 ? 0 : level, encoded)) {
            *error = "cannot write " + plan.path + ": out of memory";  // nothing else fails in memory
            return false;
        }
        return WriteWholeFile(plan, encoded.data(), encoded.size(), error);
    }
    PngMessages messages;  // the one failure here is memory, which our own line names
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, PngMessages::OnError,
                                              PngMessages::OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "cannot write " + plan.path + ": out of memory";
        return false;
    }
    if (!PngWriteSteps(png, info, &encoded, width, height, sixteen, level, fill, row.get())) {
        png_destroy_write_struct(&png, &info);
        *error = "cannot write " + plan.path + ": out of memory";  // nothing else fails in memory
        return false;
    }
    png_destroy_write_struct(&png, &info);
    return WriteWholeFile(plan, encoded.data(), encoded.size(), error);
}

bool WritePng(const OutputPlan& plan, const Image& image, int bits, int level, std::string* error)
{
    const bool sixteen = bits != 8;
    const size_t perRow = (size_t)image.width * 4;
    return EncodePng(
        plan, image.width, image.height, sixteen, level,
        [&](int y, unsigned char* row) { PngCodes(image.rgba.data() + perRow * (size_t)y, perRow, sixteen, row); },
        error);
}

// The file's bytes of `count` stored components, each looked up in `table` (OutBytes bytes a
// value) and written `Spread` times.
template <size_t OutBytes, int Spread, class In>
void TableCodes(const In* in, size_t count, const unsigned char* table, unsigned char* out)
{
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* code = table + (size_t)in[i] * OutBytes;
        for (int k = 0; k < Spread; ++k) std::memcpy(out + (i * Spread + (size_t)k) * OutBytes, code, OutBytes);
    }
}

template <class In>
void TableCodes(const In* in, size_t count, bool sixteen, int spread, const unsigned char* table, unsigned char* out)
{
    if (spread == 1) {
        if (sixteen)
            TableCodes<2, 1>(in, count, table, out);
        else
            TableCodes<1, 1>(in, count, table, out);
    } else {
        if (sixteen)
            TableCodes<2, 4>(in, count, table, out);
        else
            TableCodes<1, 4>(in, count, table, out);
    }
}

// A frame written as it stands, without a float image of the whole frame: each component goes
// through the fraction Frame::Get gives, so the codes are those of WritePng(FromFrame(frame)).
// An 8- or 16-bit component has few values: each one's code is worked out once, in a table.
bool WritePngFrame(const OutputPlan& plan, const testhost::Frame& frame, int bits, int level, std::string* error)
{
    const bool sixteen = bits != 8;
    const size_t width = (size_t)(frame.width > 0 ? frame.width : 0);
    const size_t perRow = (size_t)frame.channels * width;
    const size_t outBytes = sixteen ? 2 : 1;
    // alpha goes into every channel of the file
    const int spread = frame.channels == 1 ? 4 : 1;
    if (frame.depth == testhost::Depth::Float) {
        std::vector<float> values(width * 4);
        return EncodePng(
            plan, frame.width, frame.height, sixteen, level,
            [&](int y, unsigned char* row) {
                frame.GetRow(frame.height - 1 - y, values.data());  // frame rows run bottom-up
                // from the back, so that nothing is overwritten before it is read
                if (spread > 1)
                    for (size_t x = width; x-- > 0;)
                        values[x * 4] = values[x * 4 + 1] = values[x * 4 + 2] = values[x * 4 + 3] = values[x];
                PngCodes(values.data(), values.size(), sixteen, row);
            },
            error);
    }
    const bool shortIn = frame.depth == testhost::Depth::Short;
    const size_t levels = shortIn ? 65536 : 256;
    std::vector<float> fractions(levels);
    for (size_t i = 0; i < levels; ++i) fractions[i] = shortIn ? (float)i / 65535.0f : (float)i / 255.0f;
    std::vector<unsigned char> table(levels * outBytes);  // the file's bytes of each stored value
    PngCodes(fractions.data(), levels, sixteen, table.data());
    std::vector<uint16_t> in(shortIn ? perRow : 0);
    return EncodePng(
        plan, frame.width, frame.height, sixteen, level,
        [&](int y, unsigned char* row) {
            const uint8_t* p = frame.Row(frame.height - 1 - y);  // frame rows run bottom-up
            if (shortIn) {
                std::memcpy(in.data(), p, perRow * 2);
                TableCodes(in.data(), perRow, sixteen, spread, table.data(), row);
            } else {
                TableCodes(p, perRow, sixteen, spread, table.data(), row);
            }
        },
        error);
}

#ifdef VORLANE_HAVE_EXR
bool WriteExr(const OutputPlan& plan, const Image& image, std::string* error)
{
    SetExrThreadsOnce();
    try {
        // encoded in memory, then written and closed as one checked file
        Imf::StdOSStream encoded;
        {
            Imf::Header header(image.width, image.height);
            const char* names[4] = {"R", "G", "B", "A"};
            for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
            Imf::OutputFile file(encoded, header);
            Imf::FrameBuffer fb;
            char* base = const_cast<char*>(reinterpret_cast<const char*>(image.rgba.data()));
            for (int c = 0; c < 4; ++c)
                fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 4 * sizeof(float),
                                               (size_t)image.width * 4 * sizeof(float)));
            file.setFrameBuffer(fb);
            file.writePixels(image.height);
        }
        const std::string bytes = encoded.str();
        return WriteWholeFile(plan, bytes.data(), bytes.size(), error);
    } catch (const std::exception& e) {
        *error = "cannot write " + plan.path + ": " + e.what();
        return false;
    }
}
#endif
}  // namespace

FileFormat FormatOf(const std::string& path)
{
    return EndsWith(path, ".png") ? FileFormat::Png : EndsWith(path, ".exr") ? FileFormat::Exr : FileFormat::Other;
}

bool HaveExr()
{
#ifdef VORLANE_HAVE_EXR
    return true;
#else
    return false;
#endif
}

std::string UnsupportedFileReason(const std::string& path, const char* kind, bool haveExr)
{
    if (haveExr) return std::string("unsupported ") + kind + " file (use .png or .exr)";
    if (FormatOf(path) == FileFormat::Exr)
        return "this build reads and writes PNG only; install libopenexr-dev and build again";
    return std::string("unsupported ") + kind + " file (use .png)";
}

bool ReadImage(const std::string& path, Image* image, std::string* error)
{
    if (FormatOf(path) == FileFormat::Png) return ReadPng(path, image, error);
#ifdef VORLANE_HAVE_EXR
    if (FormatOf(path) == FileFormat::Exr) return ReadExr(path, image, error);
#endif
    *error = path + ": " + UnsupportedFileReason(path, "image", HaveExr());
    return false;
}

bool WriteImage(const OutputPlan& plan, const Image& image, int bits, std::string* error, int pngLevel)
{
    if (FormatOf(plan.path) == FileFormat::Png) return WritePng(plan, image, bits, pngLevel, error);
#ifdef VORLANE_HAVE_EXR
    if (FormatOf(plan.path) == FileFormat::Exr) return WriteExr(plan, image, error);
#endif
    *error = plan.path + ": " + UnsupportedFileReason(plan.path, "output", HaveExr());
    return false;
}

bool WriteFrame(const OutputPlan& plan, const testhost::Frame& frame, int bits, std::string* error, int pngLevel)
{
    if (FormatOf(plan.path) == FileFormat::Png) return WritePngFrame(plan, frame, bits, pngLevel, error);
    return WriteImage(plan, FromFrame(frame), bits, error, pngLevel);
}

bool WriteImage(const std::string& path, const Image& image, int bits, std::string* error, int pngLevel)
{
    OutputPlan plan;
    return PlanAlone(path, &plan, error) && WriteImage(plan, image, bits, error, pngLevel);
}

bool WriteFrame(const std::string& path, const testhost::Frame& frame, int bits, std::string* error, int pngLevel)
{
    OutputPlan plan;
    return PlanAlone(path, &plan, error) && WriteFrame(plan, frame, bits, error, pngLevel);
}

testhost::Frame ToFrame(const Image& image, testhost::Depth depth, int channels)
{
    testhost::Frame f = testhost::Frame::MakeToFill(image.width, image.height, depth, channels);
    for (int y = 0; y < image.height; ++y) {
        if (channels == 4 && image.width > 0) {
            f.SetRow(y, image.Pixel(0, image.height - 1 - y));
            continue;
        }
        for (int x = 0; x < image.width; ++x) f.Set(x, y, 0, image.Pixel(x, image.height - 1 - y)[3]);
    }
    return f;
}

Image FromFrame(const testhost::Frame& frame)
{
    Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.bits = frame.depth == testhost::Depth::Byte ? 8 : frame.depth == testhost::Depth::Short ? 16 : 32;
    image.rgba.resize((size_t)frame.width * frame.height * 4);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            float* p = image.Pixel(x, frame.height - 1 - y);
            if (frame.channels == 1) {
                p[0] = p[1] = p[2] = p[3] = frame.Get(x, y, 0);
            } else {
                for (int c = 0; c < 4; ++c) p[c] = frame.Get(x, y, c);
            }
        }
    return image;
}

}  // namespace ofxrender
