// The movers, the moved frames and the motion-area sharpening of the warped dissolves.
#include "imagelib/dissolve/kxwarpedframe.h"

#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/fields/kxfieldselector.h"
#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/warp/kxwarpinverse.h"

void KXGatherClipped::operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const
{
    KXWarpInverse(dst, src, flow, d, 1, nullptr, 1);
}

void KXGatherWithValidity::operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const
{
    KXWarpInverse(dst, src, flow, d, 0, matte, 1);
}

void KXSplatAveraged::operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const
{
    // The splat only reads its source.
    KXWarpForwardFiltered(dst, const_cast<KXImage*>(src), flow, 1, 1, d, 1, 1, 1, 1, 1, progress, matte, true, 1,
                          nullptr);
}

void KXKeepInPlace::operator()(KXImage* dst, const KXImage* src, KXImage*, float) const { KXCopyImage(dst, src); }

int KXDissolveMotionMatte(KXImage* mask, const KXImage* a, const KXImage* b)
{
    return KXMotionDifferenceMatte(mask, a, b, 1, 0.4f, kKXProgressive, 2, 2, 2);
}

KXMovedFrames::KXMovedFrames(const KXImage* formatA, const KXImage* formatB, KXImage* scratchA, KXImage* scratchB)
{
    // A warp that refuses its arguments writes nothing: images of our own start cleared.
    if (!scratchA) {
        ownA = KXNewWorkImageLike(formatA);
        KXImage::Clear(ownA.get());
    }
    if (!scratchB) {
        ownB = KXNewWorkImageLike(formatB);
        KXImage::Clear(ownB.get());
    }
    a = scratchA ? scratchA : ownA.get();
    b = scratchB ? scratchB : ownB.get();
}

KXSharpenWork::KXSharpenWork(const KXImage* format)
    : format(format),
      motion(KXNewWorkImage(format->width, format->height, 1, kKXPixelU8)),
      blur(KXNewWorkImageLike(format))
{
}

void KXSharpenWork::SharpenThrough(KXImage* moved, const KXImage* keep, float d)
{
    const double s = 1.0 - 2.0 * std::fabs(0.5 - (double)d);
    const float amount = (float)(-0.5 * s);
    KXCopyImage(blur.get(), moved);
    // The moved frame serves as the plain copy itself when the blend takes the pair as it is.
    const KXImage* unblurred = moved;
    if (!KXBlendCompatible(blur.get(), moved)) {
        if (!plain) plain = KXNewWorkImageLike(format);
        KXCopyImage(plain.get(), moved);
        unblurred = plain.get();
    }
    blur->BlurGaussian(3.0f, 0);
    KXBlend(blur.get(), unblurred, amount, 1);
    KXMixByMask(moved, blur.get(), keep, 0, 0);
}
