// Whole-image copies (plain and white-point converting) and the colour fill in fractions of
// full scale.
#include <cstring>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxfillvalue.h"

// Copies whole images by the cheapest route that fits. Matching layouts go row by row through
// KXCopySameLayout; otherwise KXCentredOverlap is worked out separately for width and height, and
// a region copy handles the common area. ConvertFrom follows the same pattern but uses the scaled
// region copy when layouts or white points differ.
KXOverlap KXCentredOverlap(int dstSize, int srcSize)
{
    KXOverlap o;
    if (dstSize == srcSize) {
        o.size = dstSize;
    } else if (dstSize > srcSize) {
        // An odd difference rounds down: 7 into 10 starts at 1, leaving one before and two after.
        o.dst = (dstSize - srcSize) / 2;
        o.size = srcSize;
    } else {
        o.src = (srcSize - dstSize) / 2;
        o.size = dstSize;
    }
    return o;
}

void KXCopySameLayout(KXImage* dst, const KXImage* src)
{
    if (KXIncompatibleSizeChannelsDepth(src, dst)) return;
    if (src->pixelType != kKXPixelU8 && src->pixelType != kKXPixelU16 && src->pixelType != kKXPixelFloat) return;
    // Counts only the pixels' own bytes, so padding at the row end is not copied and the two row
    // strides may differ.
    const size_t bytes = (size_t)src->width * (size_t)src->channels * (size_t)src->bytesPerComponent;
    for (int y = 0; y < src->height; ++y) std::memcpy(dst->Row(y), src->Row(y), bytes);
}

void KXCopyImage(KXImage* dst, const KXImage* src)
{
    // Images without pixels have nothing to give or take.
    if (!dst || !src || !dst->data || !src->data) return;
    if (!KXIncompatibleSizeChannelsDepth(dst, src)) {
        KXCopySameLayout(dst, src);
        return;
    }
    KXOverlap ox = KXCentredOverlap(dst->width, src->width);
    KXOverlap oy = KXCentredOverlap(dst->height, src->height);
    // The axes are independent, so one may crop the source while the other leaves a border in the
    // destination, which is not written.
    KXImage::CopyRegion(dst, ox.dst, oy.dst, src, ox.src, oy.src, ox.size, oy.size);
}

void KXImage::ConvertFrom(const KXImage* src)
{
    if (!src || !data || !src->data) return;
    if (KXIncompatibleSizeChannelsDepth(this, src)) {
        KXOverlap ox = KXCentredOverlap(width, src->width);
        KXOverlap oy = KXCentredOverlap(height, src->height);
        CopyRegionScaled(this, ox.dst, oy.dst, src, ox.src, oy.src, ox.size, oy.size);
    } else if (maxValue != src->maxValue) {
        // Equal layout but another white point: a row copy would keep the numbers and so change
        // their brightness.
        CopyRegionScaled(this, 0, 0, src, 0, 0, width, height);
    } else {
        KXCopyImage(this, src);
    }
}

void KXImage::FillRGBA(float c0, float c1, float c2, float c3)
{
    if (channels < 1 || channels > 4 || !data) return;
    const float c[4] = {c0, c1, c2, c3};
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T v[4];
        // All four values are converted even for fewer channels; only the first `channels` are
        // stored. In 8 bits, 0.5 stores 128.
        for (int k = 0; k < 4; ++k) v[k] = KXFillValue<T>(c[k], maxValue);
        // A fill whose every byte is zero (a clear) is one memset a row; otherwise the sizes sit in
        // locals, which the component stores cannot alias.
        bool zero = true;
        for (int k = 0; k < channels; ++k) {
            T z{};
            // Compares bytes, not values, so a float -0.0 takes the component loop and keeps its
            // sign bit.
            zero = zero && std::memcmp(&v[k], &z, sizeof(T)) == 0;
        }
        const int w = width, n = channels, h = height;
        const std::size_t rowBytesUsed = PixelBytesPerRow();
        for (int y = 0; y < h; ++y) {
            T* r = RowAs<T>(y);
            if (zero) {
                std::memset(r, 0, rowBytesUsed);
                continue;
            }
            for (int x = 0; x < w; ++x, r += n)
                for (int k = 0; k < n; ++k) r[k] = v[k];
        }
    });
}
