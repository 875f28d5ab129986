#pragma once
// The pixel rules the dissolves and matte mixes are built from, each written once: the linear
// mix A + w (B - A) in extended precision under a store rule, the mask-weighted rule of images
// without alpha, the one switch on (image type, matte type), and the row bands over the output.
// The over-order rule of 4-channel images is shared with the blends (pixel/kxoverorder.h).
#include <cfloat>
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxmixweight.h"
#include "imagelib/pixel/kxoverorder.h"
#include "imagelib/pixel/kxpixelstore.h"

// Store rules of the linear mix. Integers add 0.5 and clamp to the type's range; float is
// stored as computed, or limited to the normal floats (the smallest positive normal up to the
// largest float), so that 0 and negative results come out as 1.1754944e-38.
struct KXStoreRoundedL {
    template <class T>
    static T Put(long double v)
    {
        if constexpr (std::is_same_v<T, uint8_t>)
            return KXRoundClampU8L(v);
        else if constexpr (std::is_same_v<T, uint16_t>)
            return KXRoundClampU16L(v);
        else
            return (float)v;
    }
};
struct KXStoreRoundedLimitedL {
    template <class T>
    static T Put(long double v)
    {
        if constexpr (std::is_same_v<T, float>) {
            if (v < (long double)FLT_MIN) return FLT_MIN;
            if (v > (long double)FLT_MAX) return FLT_MAX;
            return (float)v;
        } else {
            return KXStoreRoundedL::Put<T>(v);
        }
    }
};

// One row of the linear mix: out := a + w (b - a) per component, with the weight of pixel x
// from `weight.At(x)`, computed in extended precision.
template <class T, class Store, class Weight>
void KXLinearMixRow(T* out, const T* a, const T* b, int width, int channels, const Weight& weight)
{
    for (int x = 0; x < width; ++x, out += channels, a += channels, b += channels) {
        const long double w = weight.At(x);
        for (int c = 0; c < channels; ++c) {
            const long double av = a[c];
            out[c] = Store::template Put<T>(av + w * ((long double)b[c] - av));
        }
    }
}

// How much of the other image shows through an image of coverage m out of full F: 1 - m/F in
// double, or rounded to single precision.
struct KXCoverDouble {
    static double Of(double m, double full) { return 1.0 - m / full; }
};
struct KXCoverSingle {
    static double Of(double m, double full) { return (float)(1.0 - m / full); }
};

// Mix of one pixel of images without alpha, whose content is told by a coverage value each (mA
// for A, mB for B, out of `full`): both full, the plain mix; one empty, the other pixel exactly;
// otherwise each image laid over the other by its coverage and the two mixed by w. All channels
// alike; integers add 0.5 and clamp.
template <class T, class Cover>
void KXMaskWeightedPixel(T* out, const T* a, const T* b, int channels, double w, double mA, double mB, double full)
{
    if (mA == full && mB == full) {
        for (int c = 0; c < channels; ++c) out[c] = KXStore<T>::RoundClamp(a[c] + w * ((double)b[c] - a[c]));
    } else if (mA == 0.0) {
        for (int c = 0; c < channels; ++c) out[c] = b[c];
    } else if (mB == 0.0) {
        for (int c = 0; c < channels; ++c) out[c] = a[c];
    } else {
        const double ka = Cover::Of(mA, full), kb = Cover::Of(mB, full);
        for (int c = 0; c < channels; ++c) {
            const double av = a[c], bv = b[c];
            out[c] = KXStore<T>::RoundClamp((1.0 - w) * (av + ka * bv) + w * (bv + kb * av));
        }
    }
}

// A 1-channel matte with pixels, of the image's width and height.
inline bool KXIsMatteFor(const KXImage* matte, const KXImage* image)
{
    return !KXIncompatibleSize(matte, image) && matte->channels == 1;
}

// f(image type tag, matte type tag) for image and matte types 0..2; nothing for other types.
template <class F>
void KXWithImageAndMatteType(int imageType, int matteType, F&& f)
{
    KXWithPixelType(imageType, [&](auto image) { KXWithPixelType(matteType, [&](auto matte) { f(image, matte); }); });
}

// row(y) for every row of `out`, in row bands; a band's KXErr is thrown again.
template <class Row>
void KXMixRows(const KXImage* out, Row&& row)
{
    QNMP_ParallelRows(out->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) row(y);
    });
}
