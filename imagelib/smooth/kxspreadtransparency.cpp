// Spreading the colour of the opaque part of an RGBA image into its transparent surroundings: a
// blur normalised by the blurred coverage of the opaque pixels.
#include <cstdint>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// Coverage at or below which a blurred pixel is too far from any opaque pixel to be divided.
template <class T>
struct Coverage;
template <>
struct Coverage<uint8_t> {
    static constexpr double kThreshold = 0.02;
    static uint8_t Quotient(double q) { return KXRoundClampU8(q); }
};
template <>
struct Coverage<uint16_t> {
    static constexpr double kThreshold = 0.00001;
    static uint16_t Quotient(double q) { return KXRoundClampU16(q); }
};
template <>
struct Coverage<float> {
    static constexpr double kThreshold = 0.0;
    static float Quotient(double q) { return q > 3.4028235e38 ? 3.4028235e38f : (float)q; }
};

// Every coverage value above 0 becomes 1, every other 0.
void Saturate(KXImage* cover)
{
    QNMP_ParallelRows(cover->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* m = cover->RowAs<float>(y);
            for (int x = 0; x < cover->width; ++x) m[x] = m[x] > 0.0f ? 1.0f : 0.0f;
        }
    });
}

// Where the source is at least as opaque as the blurred image, the source pixel; elsewhere the
// blurred pixel (alpha included) divided by the coverage where that is above the threshold.
template <class T>
void DivideByCoverage(const KXImage* src, KXImage* dst, const KXImage* cover)
{
    using P = Coverage<T>;
    QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const T* s = src->RowAs<const T>(y);
            T* d = dst->RowAs<T>(y);
            const float* m = cover->RowAs<const float>(y);
            for (int x = 0; x < dst->width; ++x, s += 4, d += 4) {
                if (s[3] >= d[3]) {
                    for (int c = 0; c < 4; ++c) d[c] = s[c];
                } else if (m[x] > P::kThreshold) {
                    for (int c = 0; c < 4; ++c) d[c] = P::Quotient((double)d[c] / m[x]);
                }
            }
        }
    });
}

}  // namespace

void KXImage::SpreadIntoTransparency(KXImage* dst, float radius) const
{
    if (!dst || channels != 4 || dst->channels != 4 || dst->pixelType != pixelType || KXIncompatibleSize(this, dst))
        throw kKXErrInput;
    KXCopyImage(dst, this);
    KXImagePtr cover = KXNewWorkImage(width, height, 1, kKXPixelFloat);
    CopyCHannelIntoCHannelScaled(cover.get(), 0, dst, 3);
    cover->BlurGaussian(1.0f, 0);
    Saturate(cover.get());
    cover->BlurGaussian(radius, 0);
    dst->BlurGaussian(radius, 0);
    KXWithPixelType(pixelType, [&](auto tag) { DivideByCoverage<typename decltype(tag)::type>(this, dst, cover.get()); });
}
