// Detail sharpening: the colour step on the source, an unsharp mask or pyramid detail
// enhancement channel by channel, and a limit of the colour change against the unfiltered source.
#include <memory>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxcolorshift.h"
#include "imagelib/smooth/kxsmoothpyramid.h"

namespace {

// Progress after each of the nine steps of the pyramid path (convert, enhance, write per channel).
const float kPyramidMarks[9] = {0.51f, 0.6f, 0.611f, 0.612f, 0.613f, 0.614f, 0.615f, 0.616f, 0.617f};

// Each colour channel passes through one float plane: read from src, enhanced in place, written to
// dst. Nothing copies src into dst beforehand, so the loop and the alpha copy after it must
// together fill all four channels.
void EnhanceByPyramid(KXImage* dst, KXImage* src, const KXImage* saved, float radius, float strength,
                      QNIdleAndProgressClass& progress)
{
    std::unique_ptr<KXSmoothPyramid> pyramid(QN_NEW KXSmoothPyramid(src->width, src->height, 3, 1, kKXPixelFloat));
    // The constructor leaves its failure in `error`; throwing it here lets the catch in
    // KXSharpenDetail return it as the result.
    KXThrowIfError(pyramid->error);
    KXImagePtr channel = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
    for (int c = 0; c < 3; ++c) {
        channel->ConvertToTrackChannel(src, 3 + c, channel->maxValue);
        progress.ProgressIdle(kPyramidMarks[3 * c]);
        pyramid->EnhanceDetail(channel.get(), 8.0f * radius, strength);
        progress.ProgressIdle(kPyramidMarks[3 * c + 1]);
        dst->SetChannelFromFloat(channel.get(), c);
        progress.ProgressIdle(kPyramidMarks[3 * c + 2]);
    }
    CopyCHannelIntoCHannel(dst, 3, saved, 3);
}

}  // namespace

int KXSharpenDetail(KXImage* dst, KXImage* src, float radius, float strength, float colorAmount, float threshold,
                    float* r, float* g, float* b, int mode, uint8_t pyramid, QNIdleAndProgressClass* parent)
{
    if (!dst || !src) return kKXErrInput;
    QNIdleAndProgressClass progress(parent);
    try {
        progress.ProgressIdle(0.1f);
        if (mode == 0) {
            KXCopyImage(dst, src);
            return 0;
        }
        KXImagePtr saved = KXNewWorkImage(src->width, src->height, 4, src->pixelType);
        KXCopyImage(saved.get(), src);
        progress.ProgressIdle(0.2f);
        // This step works on src itself, so the caller's source changes; `saved` keeps the
        // unfiltered pixels for the alpha copy and the limit further down.
        if (colorAmount != 0.0f && threshold != 0.0f) {
            KXColorStep(src, saved.get(), colorAmount, r, g, b, mode,
                        [](KXImage* t, const KXImage* o, float a) { t->BlendOverOrder(o, a); }, &progress);
        }
        if (pyramid && radius != 0.0f && strength != 0.0f) {
            EnhanceByPyramid(dst, src, saved.get(), radius, strength, progress);
        } else if (radius == 0.0f || strength == 0.0f) {
            // With no radius or no strength there is nothing to sharpen: dst takes the source as
            // the colour step left it, and the limit below is not reached.
            KXCopyImage(dst, src);
            return 0;
        } else {  // unsharp mask: dst = src + strength (src - blurred src)
            KXCopyImage(dst, src);
            dst->BlurGaussian(radius, 0);
            progress.ProgressIdle(0.3f);
            // The blend weighs dst by -strength and src by 1 + strength. With src 100, blurred 90
            // and strength 0.5 that is -45 + 150 = 105.
            KXBlendMP(dst, src, -strength);
            progress.ProgressIdle(0.4f);
        }
        // A threshold of 255 or more turns the limit off. The comparison is with `saved`, not src,
        // because src may already carry the colour step.
        if (threshold < 255.0f) {
            KXLimitColorChange(dst, saved.get(), threshold);
            progress.ProgressIdle(0.79f);
        }
        progress.ProgressIdle(0.95f);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
