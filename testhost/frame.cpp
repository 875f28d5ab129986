/*
 * Lays out pixel frames in one byte buffer and converts components or whole rows between stored
 * codes and floats. Pixel access derives its addresses from the size, depth, row step and offset,
 * so these must not change once the buffer has been sized. Components wider than a byte are moved
 * with memcpy because an offset or padding may leave them unaligned. Coordinates are not checked
 * against the frame.
 */
#include "testhost/frame.h"

#include <cmath>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "ofx/api/ofxnames.h"

namespace testhost {

Frame Frame::Make(int width, int height, Depth depth, int channels, int padBytes, bool negativeRows, int dataOffset)
{
    Frame f;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.channels = channels;
    // Depth and channels must be set before this, since PixelBytes reads them. Ten 8-bit RGBA
    // pixels with 6 bytes of padding give a 46-byte row.
    std::ptrdiff_t rb = (std::ptrdiff_t)width * f.PixelBytes() + padBytes;
    f.rowBytes = negativeRows ? -rb : rb;
    f.dataOffset = dataOffset > 0 ? dataOffset : 0;
    // The size uses the positive row length even for negative rows. The extra byte keeps the
    // buffer non-empty at height 0, so Data does not mistake it for a mere description.
    f.buffer.resize((size_t)(rb * (height > 0 ? height : 0)) + 1 + (size_t)f.dataOffset);  // a fresh block: zeros
    return f;
}

Frame Frame::MakeToFill(int width, int height, Depth depth, int channels)
{
    Frame f = Describe(width, height, depth, channels);
    const size_t pixels = (size_t)(f.rowBytes * (height > 0 ? height : 0));
    f.buffer.resize(pixels + 1);  // the byte past the last row is zero, as Make leaves it
    return f;
}

Frame Frame::Describe(int width, int height, Depth depth, int channels)
{
    Frame f;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.channels = channels;
    f.rowBytes = (std::ptrdiff_t)width * f.PixelBytes();
    return f;
}

uint8_t* Frame::Data()
{
    if (buffer.empty()) return nullptr;
    uint8_t* start = buffer.data() + dataOffset;
    if (rowBytes >= 0) return start;
    // With negative rows, row 0 has the highest address: at height 3 and a step of -46 it starts
    // 92 bytes in, and row 2 lands on the start of the pixels.
    return start + (std::ptrdiff_t)(height - 1) * (-rowBytes);
}

float Frame::Get(int x, int y, int c) const
{
    const uint8_t* p = Row(y) + (size_t)x * PixelBytes();
    switch (depth) {
    case Depth::Byte: return p[c] / 255.0f;
    case Depth::Short: {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return v / 65535.0f;
    }
    default: {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
    }
    }
}

namespace {
float Clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }  // NaN reads as 0
}  // namespace

// rounded half away from zero, as lround does: the float scaled value, 0.5 added in double, is
// exact, so no value moves to another code (and no library call per component)
uint8_t Code8(float v) { return KXRoundClampU8((double)(Clamp01(v) * 255.0f)); }
// Full scale is 65535 here, so 0.5 scales to 32767.5 and is stored as 32768.
uint16_t Code16(float v) { return KXRoundClampU16((double)(Clamp01(v) * 65535.0f)); }

void Frame::Set(int x, int y, int c, float v)
{
    uint8_t* p = Row(y) + (size_t)x * PixelBytes();
    switch (depth) {
    case Depth::Byte: p[c] = Code8(v); break;
    case Depth::Short: {
        uint16_t s = Code16(v);
        std::memcpy(p + 2 * c, &s, 2);
        break;
    }
    default: std::memcpy(p + 4 * c, &v, 4); break;
    }
}

// The caller's array must hold width * channels floats; row padding is not read.
void Frame::GetRow(int y, float* out) const
{
    const uint8_t* p = Row(y);
    const size_t n = (size_t)width * (size_t)channels;
    switch (depth) {
    case Depth::Byte:
        for (size_t i = 0; i < n; ++i) out[i] = p[i] / 255.0f;
        break;
    case Depth::Short:
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            out[i] = v / 65535.0f;
        }
        break;
    default: std::memcpy(out, p, n * 4); break;
    }
}

// Padding bytes keep their contents, as only the row's components are written.
void Frame::SetRow(int y, const float* values)
{
    uint8_t* p = Row(y);
    const size_t n = (size_t)width * (size_t)channels;
    switch (depth) {
    case Depth::Byte:
        for (size_t i = 0; i < n; ++i) p[i] = Code8(values[i]);
        break;
    case Depth::Short:
        for (size_t i = 0; i < n; ++i) {
            uint16_t s = Code16(values[i]);
            std::memcpy(p + 2 * i, &s, 2);
        }
        break;
    default: std::memcpy(p, values, n * 4); break;
    }
}

const char* DepthName(Depth d)
{
    // Any depth other than Byte and Short counts as float, in line with BytesPerComponent and the
    // default branches above.
    return d == Depth::Byte ? kOfxBitDepthByte : d == Depth::Short ? kOfxBitDepthShort : kOfxBitDepthFloat;
}

const char* ComponentsName(int channels) { return channels == 1 ? kOfxImageComponentAlpha : kOfxImageComponentRGBA; }

}  // namespace testhost
