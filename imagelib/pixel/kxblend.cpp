// Blends of two images of one format. Both are written once over the pixel type and the
// channel count; the 8-bit 3-channel member of KXBlend goes through a per-call lookup table.
#include "imagelib/pixel/kxblend.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// Mixes one image into another in place, moving components to other + amount x (this - other).
// KXBlend works row by row on the calling thread, can pick alternate rows and scales colour down
// with an alpha above full. KXBlendMP handles four-channel pairs in parallel bands with simpler
// limits and hands other cases to KXBlend. Both settle amounts 0 and 1 without arithmetic, and
// both depend on KXBlendCompatible, because the row functions index the two images with the same
// offsets.
bool RowSelected(int rowMode, int y)
{
    if (rowMode == 1) return true;
    if (rowMode == 3) return (y & 1) != 0;
    return (y & 1) == 0;
}

// 256 x 256 bytes indexed by (this value, other value); belongs to one call.
void FillBlendTable(uint8_t* table, double amount)
{
    // For amounts from 0 to 1 the mix stays within 0..255 and the added 0.5 reaches at most 255.5,
    // so limits matter only outside that range: amount 2 with values 200 and 100 gives 300.5, held
    // at 255.
    const bool clamp = amount < 0.0 || amount > 1.0;
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            double v = (1.0 - amount) * j + amount * i + 0.5;
            if (clamp) {
                if (v < 0.0)
                    v = 0.0;
                else if (v > 255.0)
                    v = 255.0;
            }
            table[i * 256 + j] = KXCastU8(v);
        }
    }
}

// One row of KXBlend for N (3 or 4) channels of type T.
template <class T, int N>
void BlendRow(T* t, const T* o, int width, double amount, const uint8_t* table)
{
    using S = KXStore<T>;
    constexpr bool kFloat = KXPixelTraits<T>::kIsFloat;
    // Without alpha the components are independent, so the row is walked as one flat run of width
    // x 3 values.
    if constexpr (N == 3) {
        for (int i = 0; i < width * 3; ++i) {
            if constexpr (std::is_same_v<T, uint8_t>)
                t[i] = table[t[i] * 256 + o[i]];
            else
                t[i] = S::RoundClamp(amount * ((double)t[i] - o[i]) + o[i]);
        }
    } else {
        constexpr double M = KXFullScale<T>();
        for (int x = 0; x < width; ++x, t += 4, o += 4) {
            double a = o[3] + amount * ((double)t[3] - o[3]);
            if constexpr (kFloat) {
                // A NaN alpha fails this test as well and clears the pixel.
                if (a > 0.0) {
                    for (int c = 0; c < 3; ++c) {
                        double v = o[c] + amount * ((double)t[c] - o[c]);
                        // Colours are divided by the same alpha that is cut to 1 below, which
                        // keeps their ratio to it: colour 1.2 under alpha 1.5 becomes 0.8 under 1.
                        t[c] = (float)(a > 1.0 ? v / a : v);
                    }
                    t[3] = (float)(a > 1.0 ? 1.0 : a);
                } else {
                    t[0] = t[1] = t[2] = t[3] = 0.0f;
                }
            } else {
                // Alpha as a fraction of full. With 8 bits and amount 2, alphas 255 and 204 give a
                // = 306 and f = 1.2; colours 200 and 160 give 240, which is divided back to 200.
                float f = (float)(a / M);
                if (f <= 0.0f) {
                    t[0] = t[1] = t[2] = t[3] = 0;
                    continue;
                }
                T col[3];
                for (int c = 0; c < 3; ++c) {
                    double v = o[c] + amount * ((double)t[c] - o[c]);
                    if (f > 1.0f) v /= f;
                    col[c] = S::RoundClamp(v);
                }
                T alpha = S::RoundClamp(a);
                // Keeps the premultiplied rule that no colour exceeds alpha, which rounding or an
                // amount outside 0..1 could break.
                for (int c = 0; c < 3; ++c) t[c] = col[c] > alpha ? alpha : col[c];
                t[3] = alpha;
            }
        }
    }
}

// One row of KXBlendMP (4 channels), W the other image's white point.
template <class T>
void BlendRowMP(T* t, const T* o, int width, double amount, double W)
{
    using S = KXStore<T>;
    for (int x = 0; x < width; ++x, t += 4, o += 4) {
        double a = amount * ((double)t[3] - o[3]) + o[3];
        // Only alpha is cut here; the colours are not divided to match, unlike in BlendRow.
        if (a > W) a = W;
        if (a <= 0.0) {  // also every alpha that was below 0 before the limit
            t[0] = t[1] = t[2] = t[3] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            double v = amount * ((double)t[c] - o[c]) + o[c];
            if constexpr (KXPixelTraits<T>::kIsFloat) {
                t[c] = (float)v;
            } else {
                // The 0.5 goes in before the limit, so the result cannot pass W. Alpha gets no
                // 0.5: a mix of 191.5 is stored as 192 in a colour but as 191 in alpha.
                v += 0.5;
                if (v > W) v = W;
                t[c] = S::TruncClamp(v);
            }
        }
        t[3] = S::TruncClamp(a);
    }
}

}  // namespace

int KXBlendCompatible(const KXImage* self, const KXImage* other)
{
    // Neither the data pointers nor the white points are compared, so callers check those
    // themselves. Rows are paired by index, hence the equal bottom-up flags.
    if (!self || !other) return 0;
    return self->width == other->width && self->height == other->height && self->channels == other->channels &&
           self->bytesPerComponent == other->bytesPerComponent && self->bottomUp == other->bottomUp &&
           self->pixelType == other->pixelType && (self->channels == 3 || self->channels == 4);
}

int KXBlend(KXImage* self, const KXImage* other, float amount, int rowMode)
{
    if (!KXBlendCompatible(self, other)) return 0;
    // Tested before the data pointers, so amount 1 succeeds even on images without pixels.
    if (amount == 1.0f) return 1;
    if (self->data == nullptr || other->data == nullptr) return 0;
    const int h = self->height;
    const int w = self->width;
    // A plain byte copy of the chosen rows: the white point test and the alpha limits below do not
    // apply to it.
    if (amount == 0.0f) {
        const std::size_t bytes = (std::size_t)w * self->bytesPerComponent * self->channels;
        for (int y = 0; y < h; ++y)
            if (RowSelected(rowMode, y)) std::memcpy(self->Row(y), other->Row(y), bytes);
        return 1;
    }
    // BlendRow's float branch compares alpha with a literal 1.0, so another white point would give
    // wrong limits.
    if (self->pixelType == kKXPixelFloat && (self->maxValue != 1.0f || other->maxValue != 1.0f)) {
        std::fprintf(stderr, "KXBlend: float image doesn't have 1.0 for white point\n");
        return 0;
    }
    const double k = amount;
    bool ok = KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXScratch<uint8_t> table;
        // Other formats leave the table unallocated; BlendRow reads it only for 8-bit,
        // three-channel rows.
        if (std::is_same_v<T, uint8_t> && self->channels == 3) {
            table.Allocate(256 * 256);
            FillBlendTable(table.get(), k);
        }
        for (int y = 0; y < h; ++y) {
            if (!RowSelected(rowMode, y)) continue;
            if (self->channels == 3)
                BlendRow<T, 3>(self->RowAs<T>(y), other->RowAs<T>(y), w, k, table.get());
            else
                BlendRow<T, 4>(self->RowAs<T>(y), other->RowAs<T>(y), w, k, table.get());
        }
    });
    return ok ? 1 : 0;
}

int KXBlendMP(KXImage* self, const KXImage* other, float amount)
{
    if (!self || self->channels != 4) return KXBlend(self, other, amount, 1);
    // Here this image has four channels and the other does not, so KXBlend refuses the pair and
    // changes nothing; its 0 is dropped in favour of 1.
    if (!other || other->channels != 4) {
        KXBlend(self, other, amount, 1);
        return 1;
    }
    if (KXIncompatibleSizeFormat(self, other) || !KXBlendCompatible(self, other)) return 1;
    if (amount == 1.0f) return 1;
    if (amount == 0.0f) {
        KXCopyImage(self, other);
        return 1;
    }
    const double k = amount;
    const double W = other->maxValue;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // `last` is inclusive. Bands write only their own rows and merely read the other image, so
        // they need no locking.
        QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y)
                BlendRowMP<T>(self->RowAs<T>(y), other->RowAs<T>(y), self->width, k, W);
        });
    });
    return 1;
}
