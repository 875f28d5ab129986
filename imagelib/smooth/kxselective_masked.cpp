// The masked selective filter: builds an 8-bit mask from a channel, the luminance or the
// saturation of one image, filters the other (a grey plane, each colour channel or the colour
// as a whole) with the selective filters under that mask, and mixes the result with the
// unfiltered values.
#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/smooth/kxprogresscell.h"
#include "imagelib/smooth/kxselective.h"

namespace {

// Track-channel codes of the conversions used here.
const int kCodeLuminance = 1;
const int kCodeRed = 3;
const int kCodeSaturation = 7;
const int kCodeLuminanceEdges = 19;

const float kProgressStep = 1.0f / 60.0f;
// The outlier push strength the grey and channel modes hand to the filter.
const float kFilterStrength = 0.5f;
// Below this amount the source is copied into the destination first.
const float kNoAmount = 0.00001f;

enum MaskShaping {
    kRamp,          // the linear ramp
    kAboutTheMean,  // the distance from the mean (filter mode 8), then the ramp
    kDoubled,       // scaled by 2, then the ramp
};
struct MaskKind {
    int code;
    MaskShaping shaping;
};
// Mask kinds 1 to 8; kinds 1 to 4 are the channels 0 to 3.
const MaskKind kMaskKinds[8] = {
    {kCodeRed, kRamp},       {kCodeRed + 1, kRamp},          {kCodeRed + 2, kRamp},
    {kCodeRed + 3, kRamp},   {kCodeLuminance, kRamp},        {kCodeSaturation, kRamp},
    {kCodeLuminance, kAboutTheMean}, {kCodeLuminanceEdges, kDoubled},
};
const int kFilterModeAboutTheMean = 8;

// Modes, 1 to 8.
enum Mode {
    kModeGrey = 1,         // R = G = B := the filtered luminance
    kModeLuminance = 2,    // recoloured to the filtered luminance
    kModeChannels = 3,     // R, G and B, each filtered on its own
    kModeRed = 4,
    kModeGreen = 5,
    kModeBlue = 6,
    kModeColour = 7,       // the colour as a whole, by KXImage::SelectiveSmooth
    kModeShowMask = 8,
};

// A work image the operation reads before it may have written all of it (an image of another
// size leaves it untouched): cleared, so that nothing undefined is ever read.
KXImagePtr NewClearedImage(int width, int height, int channels, int pixelType)
{
    KXImagePtr img = KXNewWorkImage(width, height, channels, pixelType);
    KXImage::Clear(img.get());
    return img;
}

struct Pipeline {
    KXImage* dst;
    KXImage* working;  // the image filtered
    KXImage* work;     // 1-channel float plane of the working source
    KXImage* a;        // the unfiltered plane (colour mode: the float colour)
    KXImage* b;        // the filters' scratch
    const KXImage* mask;
    int filterKind;
    int passes;
    float tolerance;
    float amount;
    QNIdleAndProgressClass* child;

    // work := amount x filtered + (1 - amount) x unfiltered, from conversion `code`.
    void FilterPlane(int code) const
    {
        work->ConvertToTrackChannel(working, code, work->maxValue);
        KXCopyImage(a, work);
        work->SelectiveFilter(b, filterKind, passes, tolerance, kFilterStrength, mask, child);
        work->MixFloat(a, amount);
    }

    void Run(int mode) const
    {
        switch (mode) {
        case kModeGrey:
            FilterPlane(kCodeLuminance);
            dst->SetRGBFromFloat(work);
            break;
        case kModeLuminance:
            FilterPlane(kCodeLuminance);
            // An extrapolated luminance stays within range on integer images.
            if (dst->pixelType != kKXPixelFloat && amount < 0.0f) work->LinearRamp(0.0f, 1.0f);
            dst->ApplyLuminance(work, working);
            break;
        case kModeChannels:
            for (int c = 0; c < 3; ++c) {
                child->SetRange((float)c / 3.0f, (float)(c + 1) / 3.0f);
                FilterPlane(kCodeRed + c);
                dst->SetChannelFromFloat(work, c);
            }
            break;
        case kModeRed:
        case kModeGreen:
            FilterPlane(kCodeRed + (mode - kModeRed));
            dst->SetChannelFromFloat(work, mode - kModeRed);
            break;
        case kModeBlue:
            FilterPlane(kCodeRed + 2);
            CopyCHannelIntoCHannelScaled(dst, 2, work, 0);
            break;
        case kModeColour:
            a->ConvertFrom(working);
            a->SelectiveSmooth(b, filterKind, passes, tolerance, mask, child);
            dst->ConvertFrom(a);
            KXBlendMP(dst, working, amount);
            break;
        default: break;  // the destination keeps the copy of the working source
        }
    }
};

}  // namespace

int KXMaskedSelectiveFilter(KXImage* dst, KXImage* src, KXImage* second, int filterKind, float tolerance, int mode,
                            int passes, float amount, int maskKind, int combination, uint8_t alphaFlag, int,
                            float rampLow, float rampHigh, QNIdleAndProgressClass* progress)
{
    if (!dst || !dst->data || !src || !src->data) return kKXErrInput;
    // Kinds outside 1..8 build no mask.
    if (maskKind < 1 || maskKind > 8) maskKind = 0;
    const bool swapRoles = combination == 3 && second;
    if (combination == 3) combination = 1;
    if (alphaFlag) combination += 2;

    try {
        if (amount < kNoAmount) KXCopyImage(dst, src);
        QNIdleAndProgressClass child(progress);
        float cell = 0.0f;
        auto report = [&] { KXProgressCellReport(&child, &cell, kProgressStep); };

        report();
        KXImage* working = swapRoles ? second : src;
        KXImage* maskSource = second ? (swapRoles ? src : second) : (maskKind != 0 ? src : nullptr);

        report();
        KXImagePtr mask;
        if (maskKind != 0) mask = NewClearedImage(maskSource->width, maskSource->height, 1, kKXPixelU8);
        KXImagePtr work = NewClearedImage(working->width, working->height, 1, kKXPixelFloat);
        KXCopyImage(dst, working);

        report();
        if (maskKind != 0) {
            const MaskKind& k = kMaskKinds[maskKind - 1];
            if (maskKind <= 4 && rampLow == 0.0f && rampHigh == 100.0f) {
                KXExtractChannel(mask.get(), maskSource, maskKind - 1);
            } else {
                work->ConvertToTrackChannel(maskSource, k.code, work->maxValue);
                if (k.shaping == kAboutTheMean) {
                    KXImagePtr temp = KXNewWorkImage(work->width, work->height, 1, kKXPixelFloat);
                    work->ApplyFilterMode(temp.get(), kFilterModeAboutTheMean, 0.5f, nullptr);
                } else if (k.shaping == kDoubled) {
                    work->ScaleFloat(2.0f);
                }
                work->LinearRamp(rampLow, rampHigh);
                CopyCHannelIntoCHannelScaled(mask.get(), 0, work.get(), 0);
            }

            report();
            if (combination == 2 || combination == 4) mask->InvertMask();
            if (combination == 3 || combination == 4) {
                KXImagePtr alpha = NewClearedImage(dst->width, dst->height, 1, kKXPixelU8);
                KXExtractChannel(alpha.get(), dst, 3);
                mask->AndMask(alpha.get());
            }
        }

        report();
        if (mode == kModeShowMask) {
            if (maskKind != 0) {
                KXThrowIfError(dst->ScaleRGB(0.5f));
                CopyCHannelIntoCHannelScaled(dst, 0, mask.get(), 0);
            } else {
                dst->FillRGBA(0.0f, 1.0f, 0.0f, 1.0f);
            }
            return 0;
        }

        report();
        int channels = 1;
        if (mode == kModeColour && (filterKind < 1 || filterKind > 3)) mode = kModeLuminance;
        if (mode == kModeColour) {
            tolerance = (float)((double)tolerance * 0.3334);
            channels = 4;
        }

        report();
        KXImagePtr a = KXNewWorkImage(working->width, working->height, channels, kKXPixelFloat);
        KXImagePtr b = KXNewWorkImage(working->width, working->height, channels, kKXPixelFloat);
        const Pipeline run{dst, working, work.get(), a.get(), b.get(), mask.get(), filterKind, passes,
                           tolerance, amount, &child};
        run.Run(mode);

        report();
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
