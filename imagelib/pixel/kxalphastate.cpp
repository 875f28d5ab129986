// Alpha-state detection and the guarded premultiply/unpremultiply moves; the channel fill of a
// rectangle and the channel copy from a float image, written once over the pixel type.
#include <algorithm>
#include <cfloat>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// A float scaled into the pixel type: integers add 0.5 and clamp (NaN gives 0); float keeps
// exact 0, and is otherwise limited to the positive normal range.
template <class T>
T StoreScaled(long double v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat) {
        if (v == 0.0L) return 0.0f;
        if (v >= (long double)FLT_MAX) return FLT_MAX;
        if (v <= (long double)FLT_MIN) return FLT_MIN;
        return (float)v;
    } else {
        return KXStore<T>::TruncClamp((double)(v + 0.5L));
    }
}

}  // namespace

void KXImage::DetectAlphaState(bool premultiplied)
{
    if (!HasTransparency())
        alphaState = kKXAlphaOpaque;
    else if (alphaState == kKXAlphaUndetermined)
        alphaState = premultiplied ? kKXAlphaPremultiplied : kKXAlphaStraight;
}

void KXImage::EnsureUnpremultiplied()
{
    if (alphaState != kKXAlphaPremultiplied) return;
    KXUnpremultiply(this);
    alphaState = kKXAlphaStraight;
}

void KXImage::EnsurePremultiplied()
{
    if (alphaState != kKXAlphaStraight) return;
    PremultiplyAlpha();
    alphaState = kKXAlphaPremultiplied;
}

void KXImage::FillChannelRect(int x, int y, int channel, float value, int firstCol, int firstRow, int lastCol,
                              int lastRow)
{
    // Pixels are four components apart, so only 4-channel images are accepted; the rectangle
    // is clipped to the image rather than written past it.
    if (!KXIsColourImage(this) || channel < 0 || channel >= channels) return;
    const long long cols = (long long)lastCol - firstCol + 1, rows = (long long)lastRow - firstRow + 1;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = (int)std::min<long long>((long long)x + cols, width);
    const int y1 = (int)std::min<long long>((long long)y + rows, height);
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T v = KXStore<T>::RoundLow((double)value * KXFullScale<T>());
        for (int row = y0; row < y1; ++row) {
            T* p = RowAs<T>(row) + (ptrdiff_t)x0 * 4 + channel;
            for (int col = x0; col < x1; ++col, p += 4) *p = v;
        }
    });
}

void KXImage::CopyWithChannelFromFloat(const KXImage* src, const KXImage* floatImage, int channel)
{
    if (KXIncompatibleSizeType(this, src) || !KXIsColourImage(this) || src->channels != 4) return;
    if (channel < 0 || channel > 3) return;
    // The float image must cover this image.
    if (!floatImage || !floatImage->data || floatImage->pixelType != kKXPixelFloat || floatImage->width < width ||
        floatImage->height < height)
        return;
    const long double s = (long double)src->maxValue / (long double)floatImage->maxValue;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) {
            T* d = RowAs<T>(y);
            const T* p = src->RowAs<const T>(y);
            const float* f = floatImage->RowAs<const float>(y);
            for (int x = 0; x < width; ++x, d += 4, p += 4) {
                for (int c = 0; c < 4; ++c) d[c] = p[c];
                d[channel] = StoreScaled<T>(s * f[x]);
            }
        }
    });
}
