// Mixing through 8-bit masks, copies through masks, lighten and darken, and channel transfer.
#include <type_traits>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/pixel/kxpixelloop.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// A mask read one byte per pixel: an 8-bit image of the images' size.
bool FitsMask(const KXImage* mask, const KXImage* img)
{
    return !KXIncompatibleSize(mask, img) && mask->pixelType == kKXPixelU8;
}

}  // namespace

// The mask says how much of this image stays: 0 takes the other image, 255 keeps this one.
// MixRGBByMask runs the opposite way. Images that do not fit are left unchanged without a report.
void KXImage::MixByMask(const KXImage* other, const KXImage* mask, uint8_t)
{
    if (KXIncompatibleSizeType(this, other)) return;
    if (channels < 3 || other->channels < 3 || !FitsMask(mask, this)) return;
    // Alpha is mixed only when both images have one; otherwise a fourth component of this image
    // keeps its value.
    const int n = (channels == 4 && other->channels == 4) ? 4 : 3;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const int cs = channels, co = other->channels;
        // Bands of columns, every row of each.
        QNMP_ParallelRows(width, [&](int, bool, int x0, int x1) {
            for (int y = 0; y < height; ++y) {
                // Each band starts at its own column in every row, so no two bands write the same
                // pixel. The offset is widened before multiplying so that it is not computed in
                // int.
                T* p = RowAs<T>(y) + (ptrdiff_t)x0 * cs;
                const T* q = other->RowAs<const T>(y) + (ptrdiff_t)x0 * co;
                const uint8_t* m = mask->Row(y);
                for (int x = x0; x <= x1; ++x, p += cs, q += co) {
                    // A clear mask copies the components directly, with no arithmetic or rounding.
                    if (m[x] == 0) {
                        for (int c = 0; c < n; ++c) p[c] = q[c];
                        continue;
                    }
                    const float f = m[x] / 255.0f;
                    const double g = 1.0f - f;
                    // Mask 51 gives f = 0.2, so 100 here and 200 in the other image become 0.8 x
                    // 200 + 0.2 x 100 = 180.
                    for (int c = 0; c < n; ++c) p[c] = KXStore<T>::RoundLow(g * q[c] + (double)f * p[c]);
                }
            }
        });
    });
}

// The unnamed int is ignored, and the flag, cut to its low byte, has no effect in MixByMask
// either. A null a does nothing.
void KXMixByMask(KXImage* a, const KXImage* b, const KXImage* mask, int, int flag)
{
    if (a) a->MixByMask(b, mask, (uint8_t)(flag & 0xFF));
}

void KXImage::MixRGBByMask(const KXImage* src, const KXImage* mask)
{
    if (channels != 4 || KXIncompatibleSizeFormat(this, src) || !FitsMask(mask, this)) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) {
            T* p = RowAs<T>(y);
            const T* s = src->RowAs<const T>(y);
            const uint8_t* m = mask->Row(y);
            for (int x = 0; x < width; ++x, p += 4, s += 4) {
                // The ends of the mask range skip the arithmetic: 255 copies the source colour
                // exactly and 0 leaves this colour alone.
                if (m[x] == 255) {
                    p[0] = s[0];
                    p[1] = s[1];
                    p[2] = s[2];
                } else if (m[x] != 0) {
                    const float f = m[x] / 255.0f;
                    const double g = 1.0f - f;
                    // Fractions are cut here, where MixByMask rounds: mask 128 with 100 here and
                    // 201 in the source gives 150.7, stored as 150 in 8 bits.
                    for (int c = 0; c < 3; ++c) p[c] = KXStore<T>::TruncLow(g * p[c] + (double)f * s[c]);
                }
                // Alpha is taken over whatever the mask says, even where it is 0 and the colour
                // stays.
                p[3] = s[3];
            }
        }
    });
}

// Unlike the 8-bit masks above, this mask must match the source in size, channel count and depth.
void KXImage::CopyThroughMask(const KXImage* src, const KXImage* mask)
{
    if (!mask) {
        KXCopyImage(this, src);
        return;
    }
    if (KXIncompatibleSizeChannelsDepth(src, this) || KXIncompatibleSizeChannelsDepth(src, mask)) return;
    // Four components are moved per pixel.
    if (channels != 4) return;
    // Clearing comes after the checks, so refused input leaves this image intact, and before the
    // copy, so unmasked pixels stay transparent black. Source and mask must therefore be other
    // images than this one, or they would be wiped before being read.
    FillRGBA(0, 0, 0, 0);
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) {
            T* p = RowAs<T>(y);
            const T* s = src->RowAs<const T>(y);
            // The mask has the source's layout; the first component of its pixel decides.
            const T* m = mask->RowAs<const T>(y);
            for (int x = 0; x < width; ++x, p += 4, s += 4, m += 4)
                if (m[0] != 0)
                    for (int c = 0; c < 4; ++c) p[c] = s[c];
        }
    });
}

namespace {

// Takes the src pixel where the sum of its first (up to three) components is greater (lighten)
// or smaller (darken) than this pixel's; integer sums for integer types, float sums for float.
template <bool kLighten>
void TakeBySum(KXImage* self, const KXImage* src)
{
    if (KXIncompatibleSize(self, src) || src->pixelType != self->pixelType || src->channels != self->channels) return;
    const int n = self->channels;
    // Lighten accepts 1 to 4 channels, darken only 3 or 4.
    if (n < 1 || n > 4 || (!kLighten && n < 3)) return;
    // Alpha does not count towards the brightness but is copied along with a winning pixel.
    const int summed = n == 4 ? 3 : n;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        using Sum = std::conditional_t<KXPixelTraits<T>::kIsFloat, float, long>;
        KXForEachPixelPair<T, T>(self, src, [&](T* p, const T* s) {
            Sum a = 0, b = 0;
            for (int c = 0; c < summed; ++c) {
                a += p[c];
                b += s[c];
            }
            // Whole pixels are taken, never single channels: (10, 20, 30) sums to 60 and (50, 0,
            // 0) to 50, so darken takes all of the second. Equal sums keep this pixel.
            if (kLighten ? a < b : b < a)
                for (int c = 0; c < n; ++c) p[c] = s[c];
        });
    });
}

}  // namespace

void KXImage::Lighten(const KXImage* src) { TakeBySum<true>(this, src); }

void KXImage::Darken(const KXImage* src) { TakeBySum<false>(this, src); }

// A size mismatch leaves dst unchanged, whereas KXInsertChannel paints it.
void KXExtractChannel(KXImage* dst, const KXImage* src, int c)
{
    if (KXIncompatibleSize(dst, src)) return;
    CopyCHannelIntoCHannelScaled(dst, 0, src, c);
}

void KXInsertChannel(KXImage* dst, const KXImage* src, int c)
{
    if (KXIncompatibleSize(src, dst)) {
        // A mismatch shows as an opaque yellow image, which replaces all former content of dst.
        if (dst) dst->FillRGBA(1, 1, 0, 1);
        return;
    }
    CopyCHannelIntoCHannelScaled(dst, c, src, 0);
}
