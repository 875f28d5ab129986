// The alpha channel as a matte (invert, opaque, solidify, bounding box) and 8-bit masks written
// into channels, each written once over the pixel type.
#include <cfloat>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxmaskvisit.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

bool HasAlpha(const KXImage* img) { return img->data && img->channels > 3; }

// Runs f(T* pixel) on every pixel of an image with alpha, for pixel types 0-2.
template <class F>
void EachAlphaPixel(KXImage* img, F&& f)
{
    if (!HasAlpha(img)) return;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixel<T>(img, [&](T* p) { f(p); });
    });
}

// A mask byte scaled to full: 8-bit m, 16-bit 257 m, float m / 255 (as the float 1/255).
template <class T>
T MaskScaled(uint8_t m)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return (float)(m * (double)0.003921569f);
    else if constexpr (std::is_same_v<T, uint8_t>)
        return KXRoundLowU8(m);
    else
        return KXRoundLowU16(m * 257.0);
}

// op(T* pixel, mask byte) over a 4-channel image and a mask of its size.
template <class Op>
void FromMask(KXImage* img, const KXImage* mask, Op&& op)
{
    if (!KXIsColourImage(img) || KXIncompatibleSize(img, mask)) return;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXVisitWithMask<T>(img, mask, img->width, img->height, [&](T* p, uint8_t m) { op(p, m); });
    });
}

}  // namespace

void KXImage::InvertAlpha()
{
    // Four components per pixel: images of another channel count are refused.
    if (!KXIsColourImage(this)) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXForEachPixelBands<T>(this, [](T* p) { p[3] = (T)(KXFullScale<T>() - p[3]); });
    });
}

void KXImage::SetAlphaOpaque()
{
    EachAlphaPixel(this, [](auto* p) {
        using T = std::remove_reference_t<decltype(*p)>;
        p[3] = (T)KXFullScale<T>();
    });
}

void KXImage::SolidifyAlpha()
{
    const double white = maxValue;
    EachAlphaPixel(this, [white](auto* p) {
        using T = std::remove_reference_t<decltype(*p)>;
        if (p[3] != 0) p[3] = KXStore<T>::TruncLow(white);
    });
}

void KXImage::AlphaBoundingBox(int* x0, int* y0, int* x1, int* y1)
{
    if (!HasAlpha(this)) return;
    int bx0 = width, by0 = height, bx1 = 0, by1 = 0;
    const bool typed = KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) {
            const T* p = RowAs<const T>(y);
            for (int x = 0; x < width; ++x, p += channels) {
                if (p[3] == 0) continue;  // a NaN alpha counts as visible
                if (x < bx0) bx0 = x;
                if (x > bx1) bx1 = x;
                if (y < by0) by0 = y;
                if (y > by1) by1 = y;
            }
        }
    });
    if (!typed) return;
    if (x0) *x0 = bx0;
    if (y0) *y0 = by0;
    if (x1) *x1 = bx1;
    if (y1) *y1 = by1;
}

void KXImage::MaskToAlpha(const KXImage* mask)
{
    FromMask(this, mask, [](auto* p, uint8_t m) {
        using T = std::remove_reference_t<decltype(*p)>;
        p[3] = MaskScaled<T>(m);
    });
}

void KXImage::MaskToRGB(const KXImage* mask)
{
    FromMask(this, mask, [](auto* p, uint8_t m) {
        using T = std::remove_reference_t<decltype(*p)>;
        p[0] = p[1] = p[2] = MaskScaled<T>(m);
    });
}

void KXImage::SetChannelsFromMask(const KXImage* mask, unsigned flags)
{
    if ((flags & 1u) == 0) return;
    FromMask(this, mask, [](auto* p, uint8_t m) { p[0] = m; });
}
