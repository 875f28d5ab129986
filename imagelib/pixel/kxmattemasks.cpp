// 8-bit masks derived from colour: white and black pixels, thresholds of one channel or of the
// colour sum, and the colour difference of two images. Each writes one byte per pixel at the
// start of this image's rows and is written once over the source's pixel type.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxmaskvisit.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// The colour sum R + G + B: integers summed as integers, floats as floats.
template <class T>
auto ColourSum(const T* p)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return p[0] + p[1] + p[2];
    else
        return (long)p[0] + p[1] + p[2];
}

// this mask := byte(source pixel) over w x h, for source types 0-2.
template <class F>
void MaskFromSource(KXImage* mask, const KXImage* src, int w, int h, F&& f)
{
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXVisitWithMask<const T>(src, mask, w, h, [&](const T* p, uint8_t& m) { m = f(p); });
    });
}

// White (kWhite) or black pixels of a colour source. The source is read over the size the two
// images share, so a source smaller than the mask is never read past its edges.
template <bool kWhite>
void ColourExtremeToMask(KXImage* mask, const KXImage* src)
{
    if (!mask || !src || !mask->data || !src->data || src->channels < 3) return;
    const int w = std::min(mask->width, src->width), h = std::min(mask->height, src->height);
    MaskFromSource(mask, src, w, h, [](const auto* p) -> uint8_t {
        using T = std::remove_const_t<std::remove_reference_t<decltype(*p)>>;
        constexpr uint8_t set = KXPixelTraits<T>::kIsFloat ? 1 : 255;
        const auto s = ColourSum(p);
        if (!kWhite) return s == 0 ? set : 0;
        if constexpr (KXPixelTraits<T>::kIsFloat)
            return s > 2.0f ? set : 0;
        else
            return s > 3 * (long)KXFullScale<T>() - 1 ? set : 0;
    });
}

}  // namespace

void KXImage::WhiteToMask(const KXImage* src) { ColourExtremeToMask<true>(this, src); }

void KXImage::BlackToMask(const KXImage* src) { ColourExtremeToMask<false>(this, src); }

void KXImage::ThresholdToMask(const KXImage* src, float t)
{
    if (KXIncompatibleSize(this, src) || src->channels != 1) return;
    const float g = t * src->maxValue;
    const uint8_t full = KXLow8(KXTruncInt32(maxValue));
    MaskFromSource(this, src, width, height, [&](const auto* p) -> uint8_t {
        using T = std::remove_const_t<std::remove_reference_t<decltype(*p)>>;
        const float top = KXPixelTraits<T>::kIsFloat ? FLT_MAX : KXPixelTraits<T>::kMax;
        if (g == 0.0f) return 0;
        return g == top || g <= (float)*p ? full : 0;
    });
}

void KXImage::ThresholdToMaskZero(const KXImage* src) { ThresholdToMask(src, 0.0f); }

void KXImage::ThresholdSumToMask(const KXImage* src, float t)
{
    // R, G and B are read: a source needs three channels.
    if (KXIncompatibleSizeType(src, this) || src->channels < 3) return;
    const float threshold = 3.0f * t * (src->pixelType == kKXPixelU16 ? 65535.0f : 255.0f);
    MaskFromSource(this, src, width, height,
                   [threshold](const auto* p) -> uint8_t { return (float)ColourSum(p) >= threshold ? 255 : 0; });
}

void KXImage::RGBDifferenceMatte(const KXImage* a, const KXImage* b, float t)
{
    if (KXIncompatibleSize(this, a) || KXIncompatibleSizeChannelsDepth(a, b) || a->channels != 4) return;
    KXWithPixelType(a->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        constexpr bool kFloat = KXPixelTraits<T>::kIsFloat;
        const float s = (float)(kFloat ? (double)t * 255.0 : (double)t * KXFullScale<T>() + 0.5);
        for (int y = 0; y < height; ++y) {
            const T* p = a->RowAs<const T>(y);
            const T* q = b->RowAs<const T>(y);
            uint8_t* m = Row(y);
            for (int x = 0; x < width; ++x, p += 4, q += 4) {
                const double d = std::fabs((double)ColourSum(p) - (double)ColourSum(q));
                if (kFloat)
                    m[x] = d >= s ? 1 : 0;
                else
                    m[x] = d > s ? 255 : KXTruncClampU8(d / s * 255.0 + 0.5);  // a NaN threshold gives 0
            }
        }
    });
}
