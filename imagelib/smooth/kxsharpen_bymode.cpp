// The mode prefilter of colour images: luminance despeckling in three strengths and unsharp
// masking in three strengths.
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxoutlierfilter.h"

namespace {

// Strength of the luminance outlier passes: 0.15 of the white point (38.25 on 8-bit images).
const float kLumaStrength = 0.15f;

// Passes of modes 1 to 3; modes 0 and below make the work images and run none.
int LumaPasses(int mode) { return mode == 1 ? 5 : mode == 2 ? 3 : mode == 3 ? 1 : 0; }

void LuminanceOutlierPasses(KXImage* image, int passes)
{
    KXImagePtr luma = KXNewWorkImage(image->width, image->height, 1, kKXPixelFloat);
    KXImagePtr scratch = KXNewWorkImage(image->width, image->height, 1, kKXPixelFloat);
    // Both on the image's own scale, so the threshold is a fraction of its white point.
    luma->maxValue = scratch->maxValue = image->maxValue;
    if (passes == 0) return;
    luma->ConvertToTrackChannel(image, 1, image->maxValue);
    for (int i = 0; i < passes; ++i) luma->RunDespeckleFloat(kLumaStrength, scratch.get());
    image->ApplyLuminance(luma.get(), image);
}

// The caller's scratch serves when it is a separate image of this one's size, format and row
// order (the blend accepts nothing else); otherwise a private one is made here.
bool ScratchFits(const KXImage* image, const KXImage* scratch)
{
    return scratch != image && !KXIncompatibleSizeFormat(image, scratch) && scratch->bottomUp == image->bottomUp;
}

// Modes 5 and up: the unfiltered copy goes into the scratch; modes 5 to 7 then blur the image
// and blend it with the copy by a negative weight.
void UnsharpMask(KXImage* image, KXImage* scratch, int mode)
{
    KXImagePtr own;
    if (!ScratchFits(image, scratch)) {
        own = KXNewWorkImageLike(image);
        scratch = own.get();
    }
    KXCopyImage(scratch, image);
    if (mode > 7) return;
    image->BlurGaussian(mode == 5 ? 4.0f : 8.0f, 0);
    KXBlendMP(image, scratch, mode == 7 ? -1.0f : -0.5f);
}

}  // namespace

int KXImage::SharpenByMode(KXImage* scratch, int mode)
{
    if (!data || (channels != 3 && channels != 4)) return 0;
    if (pixelType != kKXPixelU8 && pixelType != kKXPixelU16 && pixelType != kKXPixelFloat) return 0;
    if (mode == 4) return 0;
    try {
        if (mode <= 3)
            LuminanceOutlierPasses(this, LumaPasses(mode));
        else
            UnsharpMask(this, scratch, mode);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
