// Short-flow coding, flow vectors and samples, flow addition, the Laplacian of a float image,
// converters and the flow file entry points.
#include "imagelib/core/kxflowimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxconvert.h"

// The scale 32767 / m puts a displacement of m pixels at the end of the range, and clamping before
// the bias keeps codes within 0..65534. With m = 100, v = 50 gives c = 16383.5 and code 49151; v =
// -200 is clamped and gives code 0. m must not be 0.
uint16_t KXShortFlowCode(float v, int m)
{
    float c = (float)((long double)v * 32767 / m);
    if (c < -32767.0f)
        c = -32767.0f;
    else if (c > 32767.0f)
        c = 32767.0f;
    return KXCastU16L((long double)c + 32767 + 0.5L);
}

// The code is a long double because SampleFlow passes interpolated, fractional codes. Decoding
// undoes KXShortFlowCode up to one rounding step of m / 32767: with m = 100, code 49151 returns
// about 50.0015 for an original 50.
float KXShortFlowDecode(long double code, int m) { return (float)((code - 32767) / 32767 * m); }

void ConvertShortFlow2FloatFlow::Convert(void* out, const void* in)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    uint8_t* o = static_cast<uint8_t*>(out);
    // both codes are read before anything is written: in place, the output covers the input
    const long double code[2] = {(long double)KXLoad<uint16_t>(p), (long double)KXLoad<uint16_t>(p + 2)};
    // Code 0 gives -maxDisplacement, 65534 gives +maxDisplacement, and 65535, which
    // KXShortFlowCode does not produce, lands slightly above it.
    for (int k = 0; k < 2; ++k) KXStore<float>(o + 4 * k, (float)(maxDisplacement * (code[k] - 32767) / 32767));
}

void ConvertFloatFlow2ShortFlow::Convert(void* out, const void* in)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    uint8_t* o = static_cast<uint8_t*>(out);
    // Both floats are loaded before the first store, so out may equal in even though the two codes
    // overwrite the bytes of vx.
    const float vx = KXLoad<float>(p), vy = KXLoad<float>(p + 4);
    KXStore<uint16_t>(o, KXShortFlowCode(vx, maxDisplacement));
    KXStore<uint16_t>(o + 2, KXShortFlowCode(vy, maxDisplacement));
}

// m matters only for short flows and must be the value later used to decode them. Pixel types
// other than 16-bit unsigned and float are left unchanged, and (x, y) is not range-checked.
void KXImage::SetFlowVector(int x, int y, float vx, float vy, int m)
{
    if (pixelType == kKXPixelU16) {
        uint16_t* p = reinterpret_cast<uint16_t*>(PixelAddress(x, y));
        p[0] = KXShortFlowCode(vx, m);
        p[1] = KXShortFlowCode(vy, m);
        // A code above 50000 means vx is more than about 0.526 * m (17233 / 32767). The message is
        // only a notice: the code stays stored, and the y component is not tested.
        if (p[0] > 50000) fputs("whoa\n", stderr);
    } else if (pixelType == kKXPixelFloat) {
        float* p = reinterpret_cast<float*>(PixelAddress(x, y));
        p[0] = vx;
        p[1] = vy;
    }
}

namespace {

// The cell of a sample position along an axis of n pixels, its weight in extended precision.
// Positions the flow cannot answer (before -1, NaN, or a flow one pixel wide) take the first
// pixel, so that no sample reads outside the flow.
KXCell<long double> SampleAxis(float p, int n) { return KXCellAt<KXCellIndexClamped, long double>(p, n); }

}  // namespace

// Blends the stored components bilinearly and, for a short flow, decodes only the blended result.
// That equals decoding the four corners first, up to rounding, because decoding is linear plus an
// offset. On an early return outX and outY are not written, so a caller that cannot rule this out
// must initialise them.
void KXImage::SampleFlow(float x, float y, float* outX, float* outY, int m) const
{
    if (pixelType != kKXPixelU16 && pixelType != kKXPixelFloat) return;
    if (!data || width < 1 || height < 1) return;
    const KXCell<long double> ax = SampleAxis(x, width), ay = SampleAxis(y, height);
    long double v[2];
    for (int k = 0; k < 2; ++k) {
        auto at = [&](int dx, int dy) -> long double {
            return reader(PixelAddress(dx ? ax.i1 : ax.i0, dy ? ay.i1 : ay.i0) + (ptrdiff_t)k * bytesPerComponent);
        };
        const long double top = at(0, 0) + (at(1, 0) - at(0, 0)) * ax.f;
        const long double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * ax.f;
        v[k] = top + (bottom - top) * ay.f;
    }
    if (pixelType == kKXPixelU16) {
        *outX = KXShortFlowDecode(v[0], m);
        *outY = KXShortFlowDecode(v[1], m);
    } else {
        *outX = (float)v[0];
        *outY = (float)v[1];
    }
}

// Adds the vectors found at the same pixel of both flows, without following the motion as
// ComposeFlow does. Both flows must have the same size and type; channels past the second are
// kept.
void KXImage::AddFlow(const KXImage* other)
{
    if (!other || other->pixelType != pixelType || (pixelType != kKXPixelU16 && pixelType != kKXPixelFloat) ||
        other->width != width || other->height != height || channels < 2 || other->channels < 2 || !data ||
        !other->data) {
        fputs("can't add two flows together\n", stderr);
        return;
    }
    // Equal sizes mean that one m fits the codes of both short flows.
    const int m = std::max(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 2; ++k) {
                uint8_t* p = PixelAddress(x, y) + (ptrdiff_t)k * bytesPerComponent;
                const uint8_t* q = other->PixelAddress(x, y) + (ptrdiff_t)k * bytesPerComponent;
                if (pixelType == kKXPixelFloat) {
                    KXStore<float>(p, (float)((long double)KXLoad<float>(p) + KXLoad<float>(q)));
                } else {
                    // Codes carry a bias, so they are decoded before adding. Coding the sum clamps
                    // it to -m..m: with m = 100, 80 + 60 is stored as 100.
                    const float sum = (float)((long double)KXShortFlowDecode(KXLoad<uint16_t>(p), m) +
                                              KXShortFlowDecode(KXLoad<uint16_t>(q), m));
                    KXStore<uint16_t>(p, KXShortFlowCode(sum, m));
                }
            }
}

// Applies the four-neighbour stencil to the first channel only. src must not share pixels with
// this image, because the neighbours above and to the left would already be overwritten.
void KXImage::Laplacian(const KXImage* src)
{
    if (!src || pixelType != kKXPixelFloat || src->pixelType != kKXPixelFloat || src->width != width ||
        src->height != height || !data || !src->data) {
        fputs("wrong matchup for KXImage::Laplacian\n", stderr);
        return;
    }
    auto s = [&](int x, int y) -> long double {
        // Neighbours outside the image count as 0, so a constant image of 1 gives 0 inside, -1
        // along an edge and -2 in a corner.
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return *reinterpret_cast<const float*>(src->PixelAddress(x, y));
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *reinterpret_cast<float*>(PixelAddress(x, y)) =
                (float)(-4 * s(x, y) + s(x + 1, y) + s(x - 1, y) + s(x, y - 1) + s(x, y + 1));
}

// Walks this image's size, so src must be at least as large. Each side uses its own pixel stride
// and row order, and the converter must match both pixel layouts.
void KXImage::ApplyConverterFrom(const KXImage* src, ConvertImagePixel* converter)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) converter->Convert(PixelAddress(x, y), src->PixelAddress(x, y));
}

// Input and output are the same address, so the converter must read all it needs before writing,
// and its output must fit in bytesPerPixel. The image's type fields are not updated.
void KXImage::ApplyConverter(ConvertImagePixel* converter)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = PixelAddress(x, y);
            converter->Convert(p, p);
        }
}

// The caller owns the returned flow and deletes it.
KXImage* ReadFlow(const char* fileName)
{
    KXImage* file = QN_NEW KXImage(fileName, 0);
    if (!file->data) {
        delete file;
        return nullptr;
    }
    const int w = file->width, h = file->height;
    KXImage* flow = nullptr;
    try {
        flow = QN_NEW KXImage(0, w, h, 2, kKXPixelFloat, 0);
    } catch (KXErr) {
        delete file;
        throw;
    }
    // With throw mode 0 a failed pixel allocation is recorded in error instead of thrown. It
    // becomes an exception here after both images are freed, and the code is copied out first
    // because it lives in the deleted object.
    if (flow->error) {
        const int e = flow->error;
        delete flow;
        delete file;
        throw static_cast<KXErr>(e);
    }
    // The larger dimension serves as the maximum displacement, matching WriteFlow, so codes come
    // back at the scale they were written with.
    ConvertShortFlow2FloatFlow converter(std::max(w, h));
    flow->ApplyConverterFrom(file, &converter);
    delete file;
    return flow;
}

// The input flow is left unchanged. Failures before the write do not reach the caller: they end in
// a message, or silently when the pixels are not floats.
void WriteFlow(const KXImage* flow, const char* fileName, int option)
{
    if (flow->channels < 2) {
        fputs("Write Flow needs more than 1 channel!\n", stderr);
        return;  // the converter reads two floats per pixel
    }
    if (flow->pixelType != kKXPixelFloat) return;
    KXImage* shortFlow = nullptr;
    try {
        shortFlow = QN_NEW KXImage(0, flow->width, flow->height, 2, kKXPixelU16, 0);
    } catch (KXErr) {
        shortFlow = nullptr;
    }
    // Covers both ways the allocation can fail: an exception, turned into null above, and an error
    // recorded by throw mode 0. Deleting null has no effect.
    if (!shortFlow || shortFlow->error || !shortFlow->data) {
        delete shortFlow;
        fputs("can't make flow image to write!\n", stderr);
        return;
    }
    ConvertFloatFlow2ShortFlow converter(std::max(flow->width, flow->height));
    shortFlow->ApplyConverterFrom(flow, &converter);
    shortFlow->WriteFile(fileName, option);
    delete shortFlow;
}
