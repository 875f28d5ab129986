// Dissolves that respect where each image has content: by alpha through the over-order rule, by
// mattes through the mask-weighted rule, and the dissolve that keeps only opaque content. One
// argument check serves all of them.
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxdissolve_rules.h"

namespace {

// A and B in the output's size, channel count and pixel type; two 1-channel mattes of the
// output's size and of one pixel type. On a mismatch the output is cleared.
bool DissolveArgsFit(KXImage* output, const KXImage* a, const KXImage* b, const KXImage* matteA,
                     const KXImage* matteB)
{
    const bool fit = !KXIncompatibleSizeFormat(output, a) && !KXIncompatibleSizeFormat(output, b) &&
                     KXIsMatteFor(matteA, output) && KXIsMatteFor(matteB, output) &&
                     matteA->pixelType == matteB->pixelType;
    if (!fit) KXImage::Clear(output);
    return fit;
}

// The opaque-only dissolve with alpha at L::kAlpha; the mattes are checked, never read.
template <class L>
void OpaqueDissolve(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                    const KXImage* matteB)
{
    if (!DissolveArgsFit(output, a, b, matteA, matteB) || output->channels != 4) return;
    KXWithImageAndMatteType(output->pixelType, matteA->pixelType, [&](auto image, auto) {
        using T = typename decltype(image)::type;
        const KXConstantWeight weight{t};
        KXMixRows(output, [&](int y) {
            KXOverOrderRow<T, L, KXSideOpaqueOnly, KXTargetInputAlpha>(
                output->RowAs<T>(y), a->RowAs<const T>(y), b->RowAs<const T>(y), output->width, weight);
        });
    });
}

}  // namespace

void KXMatteDissolve(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                     const KXImage* matteB)
{
    if (!DissolveArgsFit(output, a, b, matteA, matteB)) return;
    const int n = output->channels;
    KXWithImageAndMatteType(output->pixelType, matteA->pixelType, [&](auto image, auto matte) {
        using T = typename decltype(image)::type;
        using M = typename decltype(matte)::type;
        const KXConstantWeight weight{t};
        KXMixRows(output, [&](int y) {
            T* o = output->RowAs<T>(y);
            const T* pa = a->RowAs<const T>(y);
            const T* pb = b->RowAs<const T>(y);
            if (n == 4) {
                KXOverOrderRow<T, KXAlphaLast, KXSideOver, KXTargetInputAlpha>(o, pa, pb, output->width, weight);
                return;
            }
            const M* ma = matteA->RowAs<const M>(y);
            const M* mb = matteB->RowAs<const M>(y);
            for (int x = 0; x < output->width; ++x, o += n, pa += n, pb += n)
                KXMaskWeightedPixel<T, KXCoverDouble>(o, pa, pb, n, weight.value, ma[x], mb[x], KXFullScale<M>());
        });
    });
}

void KXOpaqueDissolveARGB(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                          const KXImage* matteB)
{
    OpaqueDissolve<KXAlphaFirst>(output, a, b, t, matteA, matteB);
}

void KXOpaqueDissolveRGBA(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                          const KXImage* matteB)
{
    OpaqueDissolve<KXAlphaLast>(output, a, b, t, matteA, matteB);
}
