// The adaptive deinterlacing pipeline: motion mask, field reconstruction, optional flow
// compensation and sharpening, and the result shown only where the mask marks motion.
#include "imagelib/fields/kxadaptivedeinterlace.h"

#include "imagelib/core/kxcopy.h"
#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/smear/kxflowaccumblur.h"

namespace
{

void DeinterlaceInto(KXImage* destination, const KXImage* source, int method, int fieldSelector)
{
    if (destination) destination->Deinterlace(source, method, fieldSelector);
}

// The flow from `first` toward `second`, estimated at half size; it lives in the estimator. A
// failed construction of the estimator is raised. The flow starts cleared, so that frames the
// estimator refuses leave no motion rather than whatever its buffer held.
KXImage* EstimateFlow(KXOpticalFlowUChar& estimator, KXImage* first, KXImage* second, QNIdleAndProgressClass* progress)
{
    if (estimator.error != 0) throw static_cast<KXErr>(estimator.error);
    KXImage* flow = estimator.flowPyr[0];
    KXImage::Clear(flow);
    estimator.CalculateFlow(nullptr, first, second, 1, 1, 0, progress, false);
    return flow;
}

// destination := source carried one vector along the flow; the blur answers with a code, which
// stops the pipeline like a raised KXErr.
void CarryAlongFlow(KXImage* destination, KXImage* source, KXImage* flow, QNIdleAndProgressClass* progress)
{
    const int result = KXFlowAccumulateBlurByMode(destination, source, flow, 1.0f, 1, progress, true);
    if (result != 0) throw static_cast<KXErr>(result);
}

}  // namespace

int KXImage::DeinterlaceAdaptive(const KXImage* current, KXImage* temp1, KXImage* temp2, int kind, int method,
                                 int fieldSelector, int maskMode, int matteMode, float t, KXImage* before,
                                 KXImage* after, KXImage* mask, int erodePasses, int dilatePasses, int featherPasses,
                                 uint8_t flag, int detector, int useAfter, float sharpen,
                                 QNIdleAndProgressClass* parent)
{
    QNIdleAndProgressClass progress(parent);
    try {
        progress.ProgressIdle(0.1f);
        // A matte whose difference image could not be had leaves a cleared mask, and the final mix
        // would then hand back the current frame as if it were deinterlaced: its code ends the
        // pipeline instead, before out is touched.
        if (maskMode == 2) {
            if (mask)
                KXThrowIfError(mask->ThreeFrameMotionMatte(before, current, after, matteMode, t, 1, erodePasses,
                                                           dilatePasses, featherPasses, detector));
        } else if (maskMode != 0) {
            KXThrowIfError(KXMotionDifferenceMatte(mask, current, useAfter != 0 ? after : before, matteMode, t, 1,
                                                   erodePasses, dilatePasses, featherPasses));
        }
        progress.ProgressIdle(0.2f);

        switch (kind) {
        case 4:
            DeinterlaceInto(temp1, current, method, 3);
            progress.ProgressIdle(0.3f);
            Deinterlace(current, method, 2);
            progress.ProgressIdle(0.4f);
            KXBlend(this, temp1, 0.5f, 1);
            progress.ProgressIdle(0.52f);
            break;
        case 5: {
            const int kept = fieldSelector == 2 ? 3 : 2;
            KXImage* other = kept == 3 ? after : before;
            DeinterlaceInto(temp1, current, method, kept);
            progress.ProgressIdle(0.3f);
            DeinterlaceInto(other, current, method, kept == 3 ? 2 : 3);
            progress.ProgressIdle(0.4f);
            KXOpticalFlowUChar estimator(0, width, height, 1, 0, 0, 12);
            KXImage* flow = EstimateFlow(estimator, temp1, other, &progress);
            progress.ProgressIdle(0.5f);
            CarryAlongFlow(this, temp1, flow, &progress);
            progress.ProgressIdle(0.6f);
            KXBlendMP(this, other, 0.5f);
            progress.ProgressIdle(0.7f);
            break;
        }
        case 6: {
            KXCopyImage(this, current);
            DeinterlaceInto(temp1, current, method, fieldSelector);
            const bool lastField = fieldSelector == 2;
            KXImage* moved = lastField ? before : after;
            DeinterlaceInto(moved, current, method, lastField ? 3 : 2);
            KXOpticalFlowUChar estimator(0, width, height, 1, 0, 0, 12);
            KXImage* flow = EstimateFlow(estimator, moved, temp1, &progress);
            CarryAlongFlow(this, moved, flow, nullptr);
            CopyFieldFrom(current, lastField ? 2 : 3);
            break;
        }
        default:
            // The red shows only where the deinterlace below refuses its inputs.
            if (fieldSelector == 3) FillRGBA(1, 0, 0, 1);
            Deinterlace(current, method, fieldSelector);
            break;
        }
        progress.ProgressIdle(0.8f);

        // Unsharp mask (1 + s) out - s blur(out). Scratch images that cannot be blended with
        // this one would leave the blur in place of the image: no sharpening then.
        const bool scratchFits = KXBlendCompatible(this, temp1) && (maskMode == 0 || KXBlendCompatible(this, temp2));
        if ((double)sharpen > 0.01 && scratchFits) {
            if (maskMode == 0) {
                KXCopyImage(temp1, this);
                BlurGaussian(3.0f, 0);
                KXBlend(this, temp1, -sharpen, 1);
            } else {
                KXCopyImage(temp1, this);
                temp1->BlurGaussian(3.0f, 0);
                KXCopyImage(temp2, this);
                KXBlend(temp1, temp2, -sharpen, 1);
                KXCopyImage(this, temp1);
            }
        }
        if (maskMode != 0) KXMixByMask(this, current, mask, 1, flag);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int QNDeinterlaceAdaptive(QNImage* out, QNImage* current, QNImage* temp1, QNImage* temp2, int kind, int method,
                          int fieldSelector, int maskMode, int matteMode, float t, QNImage* before, QNImage* after,
                          QNImage* mask, int erodePasses, int dilatePasses, int featherPasses, uint8_t flag,
                          int detector, int useAfter, float sharpen, QNIdleAndProgressClass* progress)
{
    KXImage* o = QNImage::ImageOf(out);
    if (!o) return 0;
    return o->DeinterlaceAdaptive(QNImage::ImageOf(current), QNImage::ImageOf(temp1), QNImage::ImageOf(temp2), kind,
                                  method, fieldSelector, maskMode, matteMode, t, QNImage::ImageOf(before),
                                  QNImage::ImageOf(after), QNImage::ImageOf(mask), erodePasses, dilatePasses,
                                  featherPasses, flag, detector, useAfter, sharpen, progress);
}
