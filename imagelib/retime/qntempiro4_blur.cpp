// The speed-dependent motion blur of a finished in-between frame.
#include <cmath>

#include "imagelib/core/qnprogress.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/retime/qntempiro4_state.h"

namespace
{

void Blur(KXImage* dst, KXImage* src, KXImage* flow, float amount, uint8_t fine, QNIdleAndProgressClass* progress)
{
    QNCollapsedRange collapsed(progress);  // the blur does not move the caller's progress
    KXFlowMotionBlur(dst, src, flow, amount, fine, 1, progress, false);
}

void Idle(QNIdleAndProgressClass* progress)
{
    if (progress) progress->Idle();
}

}  // namespace

void QNTempiro4Internal::ApplyMotionBlur(float amount, KXImage* dst, KXImage* src, KXImage* flow, uint8_t fine,
                                         QNIdleAndProgressClass* progress)
{
    if (!std::isfinite(amount)) amount = 0.0f;
    if (amount < -10.0f) amount = -10.0f;
    if (amount > 20.0f) amount = 20.0f;
    if (std::fabs((double)amount) < 1e-6) {
        // A region copy must not write past the destination.
        if (!dst || !src || !dst->data || !src->data || dst->width != src->width || dst->height != src->height ||
            dst->channels != src->channels)
            throw kKXErrInput;
        KXImage::CopyRegion(dst, 0, 0, src, 0, 0, src->width, src->height);
        return;
    }
    if (amount > 0.0f) {
        Blur(dst, src, flow, amount, fine, progress);
        dst->ClearTransparentRGB();
        return;
    }
    // Slower than real time: away from the blur.
    Blur(dst, src, flow, 0.5f, fine, progress);
    Idle(progress);
    KXBlendMP(dst, src, amount);
    Idle(progress);
}
