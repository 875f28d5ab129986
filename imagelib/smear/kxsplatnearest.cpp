// Nearest-pixel forward splat: one loop over the source, the pixel type's sample, alpha test and
// store as a policy.
#include "imagelib/smear/kxsplatnearest.h"

#include <cstdint>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"

namespace {

struct SplatU8 {
    using Sample = uint8_t;
    static bool Moves(uint8_t alpha) { return alpha != 0; }
    // A mean of 8-bit samples stays within 0 to 255, so only its fraction is lost: 127.75 is
    // stored as 127.
    static uint8_t Store(float mean) { return KXCastU8(mean); }
};
struct SplatU16 {
    using Sample = uint16_t;
    static bool Moves(uint16_t alpha) { return alpha != 0; }
    static uint16_t Store(float mean) { return KXCastU16(mean); }
};
struct SplatF32 {
    using Sample = float;
    static bool Moves(float alpha) { return alpha != 0.0f; }  // a NaN alpha moves too
    static float Store(float mean) { return mean; }
};

// The flow must be at least 2 x 2 because every lookup reads a pair of neighbouring columns and a
// pair of neighbouring rows. The two images' pixel types are compared only with each other, so a
// direct caller of a typed instance must pick the one that matches.
bool Fits(const KXImage* dst, const KXImage* src, const KXImage* flow)
{
    auto present = [](const KXImage* i) { return i && i->data && i->width > 0 && i->height > 0; };
    return present(dst) && present(src) && present(flow) && dst->channels == 4 && src->channels == 4 &&
           dst->width == src->width && dst->height == src->height && dst->pixelType == src->pixelType &&
           flow->channels == 2 && flow->pixelType == kKXPixelFloat && flow->width >= 2 && flow->height >= 2;
}

// A lookup position p along an axis of `size` flow pixels: the left (upper) pixel of the pair
// and the weight of the right (lower) one; at or past the last pixel the last pair, weight 1.
using Tap = KXCell<float>;
inline Tap FlowTap(float p, int size) { return KXCellAt<KXCellTrusted, float>(p, size); }

inline float Lerp2(const float* r0, const float* r1, const Tap& tx, const Tap& ty, int c)
{
    // Flow pixels are two interleaved floats, so k + 2 is the same component one pixel to the
    // right.
    const int k = 2 * tx.i0 + c;
    const float top = r0[k] * (1.0f - tx.f) + r0[k + 2] * tx.f;
    const float bottom = r1[k] * (1.0f - tx.f) + r1[k + 2] * tx.f;
    return top * (1.0f - ty.f) + bottom * ty.f;
}

// The pixel a target position truncates to, beyond an edge the border pixel (NaN gives 0).
inline int TargetPixel(float p, int size)
{
    // Both range tests come before the conversion, so only values from 0 to size - 1 are
    // converted. With size 10, 3.7 gives 3, 9.6 gives 9 and -0.4 gives 0.
    if (p > (float)(size - 1)) return size - 1;
    if (p >= 0.0f) return KXTruncInt32(p);
    return 0;
}

template <class Policy>
void SplatNearest(KXImage* dst, const KXImage* src, const KXImage* flow)
{
    using T = typename Policy::Sample;
    if (!Fits(dst, src, flow)) return;
    const int w = dst->width, h = dst->height;
    // This runs before the source is read, so destination and source must not share pixels. Pixels
    // that receive nothing keep these zeros.
    dst->FillRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    // Sums are kept in float because several source pixels can land on one target and would
    // overflow the integer types.
    KXImagePtr sum = KXNewWorkImage(w, h, 4, kKXPixelFloat);
    KXImagePtr count = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    sum->FillRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    count->FillFloat(0.0f);

    // Flow pixels per image pixel. With a flow 50 wide and an image 100 wide, sx is 0.5: x = 40 is
    // looked up at 20, and a u of 3 there moves the pixel by 3 / 0.5 = 6, to 46.
    const float sx = (float)flow->width / (float)w;
    const float sy = (float)flow->height / (float)h;
    for (int y = 0; y < h; ++y) {
        const Tap ty = FlowTap(sy * (float)y, flow->height);
        const float* r0 = flow->RowAs<float>(ty.i0);
        const float* r1 = flow->RowAs<float>(ty.i0 + 1);
        const T* s = src->RowAs<T>(y);
        for (int x = 0; x < w; ++x, s += 4) {
            // A skipped pixel adds neither colour nor count, so it does not dilute the mean of the
            // others.
            if (!Policy::Moves(s[3])) continue;
            const Tap tx = FlowTap(sx * (float)x, flow->width);
            const float u = Lerp2(r0, r1, tx, ty, 0);
            const float v = Lerp2(r0, r1, tx, ty, 1);
            const int px = TargetPixel((float)x + u / sx, w);
            const int py = TargetPixel((float)y + v / sy, h);
            // The target may be in any row, and the sums are updated without locking, so source
            // rows cannot simply be split between threads.
            float* acc = sum->RowAs<float>(py) + 4 * px;
            for (int c = 0; c < 4; ++c) acc[c] = acc[c] + (float)s[c];
            float* n = count->RowAs<float>(py) + px;
            *n = *n + 1.0f;
        }
    }

    for (int y = h - 1; y >= 0; --y) {
        const float* acc = sum->RowAs<float>(y);
        const float* n = count->RowAs<float>(y);
        T* d = dst->RowAs<T>(y);
        for (int x = 0; x < w; ++x, acc += 4, d += 4) {
            // Counts are whole numbers, so this passes wherever at least one pixel arrived and
            // keeps the division away from zero.
            if (!(n[x] > 0.05f)) continue;
            // Every arrival weighs the same, whatever its alpha, and alpha is averaged like the
            // colours: 10 and 13 give 11.5, stored as 11 in the integer types.
            for (int c = 0; c < 4; ++c) d[c] = Policy::Store(acc[c] / n[x]);
        }
    }
}

}  // namespace

void SplatNearest_U8(KXImage* destination, const KXImage* source, const KXImage* flow)
{
    SplatNearest<SplatU8>(destination, source, flow);
}

void SplatNearest_U16(KXImage* destination, const KXImage* source, const KXImage* flow)
{
    SplatNearest<SplatU16>(destination, source, flow);
}

void SplatNearest_F32(KXImage* destination, const KXImage* source, const KXImage* flow)
{
    SplatNearest<SplatF32>(destination, source, flow);
}

void KXSplatNearest(KXImage* destination, const KXImage* source, const KXImage* flow)
{
    if (!destination) return;
    // The destination's type picks the instance; a source of another type is then refused by Fits.
    switch (destination->pixelType) {
    case kKXPixelU8: SplatNearest_U8(destination, source, flow); break;
    case kKXPixelU16: SplatNearest_U16(destination, source, flow); break;
    case kKXPixelFloat: SplatNearest_F32(destination, source, flow); break;
    default: break;
    }
}
