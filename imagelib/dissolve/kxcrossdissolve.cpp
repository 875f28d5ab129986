// The linear cross-dissolve of two images of one format: copies near the two ends, KXBlend's
// extrapolation for 4-channel images outside 0..1, the linear mix in row bands otherwise.
#include <cmath>

#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxdissolve_rules.h"
#include "imagelib/pixel/kxblend.h"

namespace {

// A source the output can be made from: pixels present, the output's pixel type and channel
// count, and at least the output's size (it is read from its top-left corner).
bool Covers(const KXImage* src, const KXImage* output)
{
    return src && src->data && src->pixelType == output->pixelType && src->channels == output->channels &&
           src->width >= output->width && src->height >= output->height;
}

// The output's size taken from the top-left of src; nothing to do when src is the output.
void CopyFrom(KXImage* output, const KXImage* src)
{
    if (src != output) KXImage::CopyRegion(output, 0, 0, src, 0, 0, output->width, output->height);
}

}  // namespace

void KXCrossDissolve(KXImage* output, const KXImage* a, const KXImage* b, float t)
{
    if (!output || !output->data || !Covers(a, output) || !Covers(b, output)) return;
    const double td = t;
    if (std::fabs(td) < 0.005) {
        CopyFrom(output, a);
        return;
    }
    if (std::fabs(td - 1.0) < 0.005) {
        CopyFrom(output, b);
        return;
    }
    if (a->channels == 4 && (t < 0.0f || t > 1.0f)) {
        // output = B + (1 - t)(A - B), with KXBlend's own rounding and alpha rules.
        CopyFrom(output, a);
        KXBlend(output, b, 1.0f - t, 1);
        return;
    }
    const int n = output->channels;
    if (n != 1 && n != 3 && n != 4) return;
    KXWithPixelType(output->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const KXConstantWeight weight{td};
        KXMixRows(output, [&](int y) {
            KXLinearMixRow<T, KXStoreRoundedL>(output->RowAs<T>(y), a->RowAs<const T>(y), b->RowAs<const T>(y),
                                               output->width, n, weight);
        });
    });
}
