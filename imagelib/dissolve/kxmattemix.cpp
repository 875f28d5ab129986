// Mixes of two images under a per-pixel matte: the linear mix (plain and clamped), the multiply
// by a matte, and the mix whose layer order follows the matte.
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxdissolve_rules.h"

namespace {

// The linear mix by the matte over every row of out, A and B read as out's pixel type.
template <class Store>
void MixRowsByMatte(KXImage* out, const KXImage* a, const KXImage* b, const KXImage* matte)
{
    const int n = out->channels;
    // Turns the pixel types, known only at run time, into the template types T and M, so the row
    // code is compiled for each pair. A and B are read as T without a test here, so callers must
    // first have matched them to out.
    KXWithImageAndMatteType(out->pixelType, matte->pixelType, [&](auto image, auto matteTag) {
        using T = typename decltype(image)::type;
        using M = typename decltype(matteTag)::type;
        KXMixRows(out, [&](int y) {
            // The weight wraps one matte row, so it is built anew for every y and then indexed by
            // x alone.
            const KXMatteWeight<M> weight{matte->RowAs<const M>(y)};
            KXLinearMixRow<T, Store>(out->RowAs<T>(y), a->RowAs<const T>(y), b->RowAs<const T>(y), out->width, n,
                                     weight);
        });
    });
}

}  // namespace

void KXImage::MixByMatte(const KXImage* a, const KXImage* b, const KXImage* matte)
{
    if (KXIncompatibleSizeFormat(this, a) || KXIncompatibleSizeFormat(this, b) || !KXIsMatteFor(matte, this)) {
        Clear(this);
        return;
    }
    MixRowsByMatte<KXStoreRoundedL>(this, a, b, matte);
}

// Shares the row loop with MixByMatte and differs in two places: the compatibility test applied to
// A and B, and the store policy that writes the results.
void KXMixByMatteClamped(KXImage* out, const KXImage* a, const KXImage* b, const KXImage* matte)
{
    if (KXIncompatibleSizeChannelsDepth(out, a) || KXIncompatibleSizeChannelsDepth(out, b) ||
        !KXIsMatteFor(matte, out)) {
        KXImage::Clear(out);
        return;
    }
    MixRowsByMatte<KXStoreRoundedLimitedL>(out, a, b, matte);
}

void KXImage::MultiplyByMatte(const KXImage* matte)
{
    // Both sides must be float because the rows below are read as float with no conversion or
    // scaling.
    if (!KXIsMatteFor(matte, this) || pixelType != kKXPixelFloat || matte->pixelType != kKXPixelFloat) {
        Clear(this);
        return;
    }
    const int n = channels;
    KXMixRows(this, [&](int y) {
        float* p = RowAs<float>(y);
        const float* m = matte->RowAs<const float>(y);
        // The matte value is used as it is, with no clamp: at 0.5 a pixel (0.8, 0.4) becomes (0.4,
        // 0.2), and a value above 1 brightens. p moves on by n floats per pixel while m is indexed
        // by pixel, so all channels share one factor.
        for (int x = 0; x < width; ++x, p += n)
            for (int c = 0; c < n; ++c) p[c] *= m[x];
    });
}

void KXImage::MixLayerOrderByMatte(const KXImage* a, const KXImage* b, const KXImage* matte, const KXImage* maskA,
                                   const KXImage* maskB)
{
    // The masks must be 8-bit whatever type the matte has, since their rows are read as uint8_t
    // and scaled by 255.
    auto isMask = [&](const KXImage* mask) { return KXIsMatteFor(mask, this) && mask->pixelType == kKXPixelU8; };
    if (KXIncompatibleSizeFormat(this, a) || KXIncompatibleSizeFormat(this, b) || !KXIsMatteFor(matte, this) ||
        !isMask(maskA) || !isMask(maskB)) {
        Clear(this);
        return;
    }
    const int n = channels;
    KXWithImageAndMatteType(pixelType, matte->pixelType, [&](auto image, auto matteTag) {
        using T = typename decltype(image)::type;
        using M = typename decltype(matteTag)::type;
        KXMixRows(this, [&](int y) {
            const KXMatteWeight<M> weight{matte->RowAs<const M>(y)};
            T* o = RowAs<T>(y);
            const T* pa = a->RowAs<const T>(y);
            const T* pb = b->RowAs<const T>(y);
            if (n == 4) {
                KXOverOrderRow<T, KXAlphaLast, KXSideOver, KXTargetSideAlpha>(o, pa, pb, width, weight);
                // Leaves only this row's lambda; the remaining rows still run. The masks are not
                // read on this path.
                return;
            }
            const uint8_t* ma = maskA->RowAs<const uint8_t>(y);
            const uint8_t* mb = maskB->RowAs<const uint8_t>(y);
            // The weight changes from pixel to pixel here, where KXMatteDissolve passes one
            // constant. 255.0 is the full scale of the masks, not of the matte, whose type M is
            // handled by the weight.
            for (int x = 0; x < width; ++x, o += n, pa += n, pb += n)
                KXMaskWeightedPixel<T, KXCoverSingle>(o, pa, pb, n, weight.At(x), ma[x], mb[x], 255.0);
        });
    });
}
