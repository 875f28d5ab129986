// Backward warp: argument checks, the shortcut for negligible amounts, the scaling of the field
// and the split into row bands.
#include "imagelib/warp/kxwarpinverse.h"

#include <cmath>
#include <cstdio>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxwarpinverse_mip.h"
#include "imagelib/warp/kxwarpinverse_rows.h"

namespace {

const char kWarpArgumentMessage[] = "can't warp image, input files not of correct types and sizes\n";

bool WorkingType(int t) { return t == kKXPixelU8 || t == kKXPixelU16 || t == kKXPixelFloat; }

// Null and data tests come first because the later checks dereference the images. The field may
// differ in size from the source; only the matte has to match it.
bool ArgumentsUsable(const KXImage* dst, const KXImage* src, const KXImage* field, const KXImage* matte)
{
    if (!dst || !src || !field || !dst->data || !src->data || !field->data) return false;
    if (src->width != dst->width || src->height != dst->height) return false;
    if (dst->pixelType != src->pixelType || src->channels != dst->channels) return false;
    if (field->pixelType != kKXPixelFloat || field->channels != 2) return false;
    if (src->channels > 4 || src->channels < 1) return false;
    if (matte && (!matte->data || matte->width != src->width || matte->height != src->height ||
                  matte->channels != 1 || matte->pixelType != kKXPixelU8))
        return false;
    // The field scales divide by width - 1 and every bilinear lookup needs two samples per axis.
    if (src->width < 2 || src->height < 2 || field->width < 2 || field->height < 2) return false;
    // Only 8-bit, 16-bit and float pixels are warped.
    return WorkingType(src->pixelType);
}

// Pixel type, channel count and border rule are already template arguments here, so only the
// sampler is still chosen at run time, by whether a mip-map was built. Each band constructs its
// own sampler.
template <class T, int N, class Border>
void RunRows(const WarpInverseArgs& a, int first, int last)
{
    if (a.mipMap)
        kxwarp::WarpInverseRows<T, N, Border>(a, kxwarp::MipSampler<T, N>(a), first, last);
    else
        kxwarp::WarpInverseRows<T, N, Border>(a, kxwarp::PlainSampler<T, N>(a), first, last);
}

}  // namespace

// Nested generic lambdas turn the destination's run-time pixel type and channel count into the
// template arguments T and N. ArgumentsUsable has already limited both to supported values.
void WarpInverseSlice(int, bool, int firstRow, int lastRow, void* record)
{
    WarpInverseArgs& a = *static_cast<WarpInverseArgs*>(record);
    try {
        KXWithPixelType(a.destination->pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            KXWithChannels(a.destination->channels, [&](auto n) {
                constexpr int N = decltype(n)::value;
                // Clamping is tested before the matte: KXWarpInverse has then already filled the
                // matte with 255, so no row kernel has to write it.
                if (a.edgeClamp)
                    RunRows<T, N, kxwarp::ClampBorder>(a, firstRow, lastRow);
                else if (a.matte)
                    RunRows<T, N, kxwarp::FadeBorder<true>>(a, firstRow, lastRow);
                else
                    RunRows<T, N, kxwarp::FadeBorder<false>>(a, firstRow, lastRow);
            });
        });
    } catch (KXErr e) {
        // The error is stored so that it does not leave the band; KXWarpInverse throws it after
        // the bands have run. If several bands fail, the last store is kept.
        a.error.store(e);
    }
}

int KXWarpInverse(KXImage* dst, const KXImage* src, KXImage* field, float amount, unsigned char edgeClamp,
                  KXImage* matte, int filterMode, QNIdleAndProgressClass* progress)
{
    if (!ArgumentsUsable(dst, src, field, matte)) {
        std::fputs(kWarpArgumentMessage, stderr);
        return 0;
    }
    // Converts the amount to source pixels by the width ratio, used for both vector components.
    // With a field 51 wide, a source 101 wide and amount 2, this is 2 / (50 / 100) = 4.
    const double quotient = (double)amount / ((double)(field->width - 1) / (double)(src->width - 1));
    // A field scaled by a non-finite amount could never be scaled back.
    if (!std::isfinite((float)quotient)) {
        std::fputs(kWarpArgumentMessage, stderr);
        return 0;
    }
    // Besides saving work, this keeps the reciprocal below finite, since a zero quotient never
    // reaches it. The field is still unscaled here, so returning needs no undo.
    if (std::fabs((double)amount) < 0.005 || std::fabs(quotient) < 0.0001) {
        if (matte) {
            const uint8_t full = 255;
            matte->FillPixel(&full);
        }
        KXImage::CopyRegion(dst, 0, 0, src, 0, 0, src->width, src->height);
        return 1;
    }
    const float a = (float)quotient;
    const float reciprocal = 1.0f / a;
    // From here on every exit has to pass the scaling back at the end, and nothing else may use
    // the field meanwhile.
    field->Scale(a);

    // -1 means nothing was caught, whereas args.error uses 0 for no error.
    int caught = -1;
    KXMipMap* mip = nullptr;
    KXImage* lod = nullptr;
    try {
        WarpInverseArgs args;
        args.destination = dst;
        args.source = src;
        if (filterMode != 1) {
            // The pyramid shares the source as its level 0 and only reads it.
            mip = QN_NEW KXMipMap(const_cast<KXImage*>(src), 0, true, false);
            // Throw mode 0 leaves a failed build in `error`. Throwing only now, with the pointer
            // already assigned, lets the cleanup below delete the object.
            KXThrowIfError(mip->error);
            lod = QN_NEW KXImage(0, src->width, src->height, 1, kKXPixelFloat, 0);
            KXThrowIfError(lod->error);
            // Needs the field already scaled. Where neighbours spread to twice their distance, the
            // level is 1 with bias 0 and 1.5 with bias 0.5, capped at the last level.
            WarpInverseLevelOfDetail(lod, field, filterMode == 2 ? 0.0f : 0.5f, mip->levelCount - 1);
        }
        args.mipMap = mip;
        args.levelOfDetail = lod;
        args.field = field;
        args.edgeClamp = edgeClamp ? 1 : 0;
        args.matte = matte;
        if (edgeClamp && matte) {
            const uint8_t full = 255;
            matte->FillPixel(&full);
        }
        // Every destination row is gathered on its own: slices of a band give the same rows.
        QNMP_ParallelRowsPolled(src->height, progress, 16, [&](int chunk, int first, int last) {
            WarpInverseSlice(chunk, false, first, last, &args);
        });
        KXThrowIfError(args.error.load());
    } catch (KXErr e) {
        caught = e;
    }
    // The source is at least 2 x 2, so the pyramid took it as a level 0 it does not own.
    delete mip;
    delete lod;
    field->Scale(reciprocal);
    if (caught >= 0) throw static_cast<KXErr>(caught);
    return 1;
}
