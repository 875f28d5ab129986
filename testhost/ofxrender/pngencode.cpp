// PNG files encoded in memory: through libpng, or, at the fast levels, filtered in bands on every
// processor and deflated as libpng deflates them, to the same bytes.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "testhost/ofxrender/bands.h"
#include "testhost/ofxrender/encoders.h"

namespace ofxrender {

namespace {

float Clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

using Encoded = EncodedFile;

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
// row is held at a time. False when memory runs out, the one failure here.
template <class Fill>
bool EncodePng(int width, int height, bool sixteen, int level, Fill fill, Encoded* out)
{
    const size_t rowBytes = (size_t)width * 4 * (sixteen ? 2 : 1);
    // every byte of a row is written by `fill`: the row is not cleared first
    std::unique_ptr<unsigned char[]> row(new unsigned char[rowBytes > 0 ? rowBytes : 1]);
    Encoded& encoded = *out;
    encoded.clear();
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
        return EncodeFastPng(codes.data(), width, height, sixteen, level < 0 ? 0 : level, encoded);
    }
    PngMessages messages;  // the one failure here is memory
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, PngMessages::OnError,
                                              PngMessages::OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const bool encodedAll = PngWriteSteps(png, info, &encoded, width, height, sixteen, level, fill, row.get());
    png_destroy_write_struct(&png, &info);
    return encodedAll;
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

}  // namespace

bool EncodePngImage(const Image& image, bool sixteen, int level, Encoded* out)
{
    const size_t perRow = (size_t)image.width * 4;
    return EncodePng(
        image.width, image.height, sixteen, level,
        [&](int y, unsigned char* row) { PngCodes(image.rgba.data() + perRow * (size_t)y, perRow, sixteen, row); },
        out);
}

// A frame encoded as it stands, without a float image of the whole frame: each component goes
// through the fraction Frame::Get gives, so the codes are those of EncodePngImage(FromFrame(frame)).
// An 8- or 16-bit component has few values: each one's code is worked out once, in a table.
bool EncodePngFrame(const testhost::Frame& frame, bool sixteen, int level, Encoded* out)
{
    const size_t width = (size_t)(frame.width > 0 ? frame.width : 0);
    const size_t perRow = (size_t)frame.channels * width;
    const size_t outBytes = sixteen ? 2 : 1;
    // alpha goes into every channel of the file
    const int spread = frame.channels == 1 ? 4 : 1;
    if (frame.depth == testhost::Depth::Float) {
        std::vector<float> values(width * 4);
        return EncodePng(
            frame.width, frame.height, sixteen, level,
            [&](int y, unsigned char* row) {
                frame.GetRow(frame.height - 1 - y, values.data());  // frame rows run bottom-up
                // from the back, so that nothing is overwritten before it is read
                if (spread > 1)
                    for (size_t x = width; x-- > 0;)
                        values[x * 4] = values[x * 4 + 1] = values[x * 4 + 2] = values[x * 4 + 3] = values[x];
                PngCodes(values.data(), values.size(), sixteen, row);
            },
            out);
    }
    const bool shortIn = frame.depth == testhost::Depth::Short;
    const size_t levels = shortIn ? 65536 : 256;
    std::vector<float> fractions(levels);
    for (size_t i = 0; i < levels; ++i) fractions[i] = shortIn ? (float)i / 65535.0f : (float)i / 255.0f;
    std::vector<unsigned char> table(levels * outBytes);  // the file's bytes of each stored value
    PngCodes(fractions.data(), levels, sixteen, table.data());
    std::vector<uint16_t> in(shortIn ? perRow : 0);
    return EncodePng(
        frame.width, frame.height, sixteen, level,
        [&](int y, unsigned char* row) {
            const uint8_t* p = frame.Row(frame.height - 1 - y);  // frame rows run bottom-up
            if (shortIn) {
                std::memcpy(in.data(), p, perRow * 2);
                TableCodes(in.data(), perRow, sixteen, spread, table.data(), row);
            } else {
                TableCodes(p, perRow, sixteen, spread, table.data(), row);
            }
        },
        out);
}

}  // namespace ofxrender
