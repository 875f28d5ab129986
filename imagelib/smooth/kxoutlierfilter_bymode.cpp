// Outlier filtering by mode: repeats one outlier pass over a chosen part of a colour image (each colour
// channel, the luminance, the alpha or the colour as a whole) and mixes the result with the
// unfiltered values.
#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxchanneltransfer.h"
#include "imagelib/smooth/kxoutlierfilter.h"

namespace {

using KXPassFn = void (KXImage::*)(float, KXImage*);

// The part of the image a mode filters; it also says how the result is written back.
enum OutlierPlane {
    kPlaneChannels,   // channels 0, 1, 2 in turn, each on 0..1; written back into that channel
    kPlaneLuminance,  // the luminance on 0..1; written back by recolouring
    kPlaneAlpha,      // the alpha on 0..1; the colour under transparency refilled, alpha written
    kPlaneColour,     // the colour channels in place; blended with the unfiltered image
};

// What the alpha modes do besides the passes.
enum AlphaBlur {
    kNoBlur,
    kBlurInsteadAtFullStrength,  // a blur of radius `passes` replaces the passes when r is 1
    kBlurAfter,                  // a blur of radius r x passes follows the passes
};

struct OutlierMode {
    OutlierPlane plane;
    KXPassFn pass;
    AlphaBlur blur;
};

const OutlierMode kModes[] = {
    {kPlaneChannels, &KXImage::RunDespeckleFloat, kNoBlur},
    {kPlaneLuminance, &KXImage::RunDespeckleFloat, kNoBlur},
    {kPlaneChannels, &KXImage::QuadrantDespeckleFloat, kNoBlur},
    {kPlaneLuminance, &KXImage::QuadrantDespeckleFloat, kNoBlur},
    {kPlaneLuminance, &KXImage::PairStepSmoothFloat, kNoBlur},
    {kPlaneAlpha, &KXImage::RunDespeckleFloat, kBlurInsteadAtFullStrength},
    {kPlaneAlpha, &KXImage::QuadrantDespeckleFloat, kBlurAfter},
    {kPlaneColour, &KXImage::QuadrantDespeckleRGB, kNoBlur},
    {kPlaneColour, &KXImage::RunDespeckleRGB, kNoBlur},
};
const int kModeCount = (int)(sizeof(kModes) / sizeof(kModes[0]));

// Track-channel codes of the planes: the luminance, channels 0 to 3.
const int kCodeLuminance = 1;
const int kCodeChannel0 = 3;
const int kCodeAlpha = 6;

struct Run {
    KXImage* image;
    const OutlierMode& mode;
    float k;  // the strength every pass gets: (1 - strength)^8
    float r;  // 1 - k
    float mix;
    int passes;
    KXImage* scratch;

    void Passes(KXImage* img) const
    {
        for (int i = 0; i < passes; ++i) (img->*mode.pass)(k, scratch);
    }

    KXImagePtr Plane() const { return KXNewWorkImage(image->width, image->height, 1, kKXPixelFloat); }

    void Planes() const
    {
        const bool luminance = mode.plane == kPlaneLuminance;
        KXImagePtr a = Plane();
        for (int i = 0; i < (luminance ? 1 : 3); ++i) {
            const int code = luminance ? kCodeLuminance : kCodeChannel0 + i;
            a->ConvertToTrackChannel(image, code, 1.0f);
            Passes(a.get());
            // The same plane again, unfiltered, for the mix.
            scratch->ConvertToTrackChannel(image, code, 1.0f);
            a->MixFloat(scratch, mix);
            if (!luminance) {
                image->SetChannelFromFloat(a.get(), i);  // rescales, rounds and clamps
                continue;
            }
            // Extrapolated luminance is kept in range; float images keep what lies below 0.
            if (mix > 1.0f || (mix < 0.0f && image->pixelType != kKXPixelFloat)) a->LinearRamp(0.0f, 1.0f);
            image->ApplyLuminance(a.get(), image);
        }
    }

    void Alpha() const
    {
        KXImagePtr a = Plane(), unfiltered = Plane();
        a->ConvertToTrackChannel(image, kCodeAlpha, 1.0f);
        KXCopyImage(unfiltered.get(), a.get());

        // Give the pixels of alpha below 3 (of 255), and a two-pixel rim around them, the colour
        // of the nearest pixel outside.
        KXImagePtr holes = KXNewWorkImage(image->width, image->height, 1, kKXPixelU8);
        KXExtractChannel(holes.get(), image, 3);
        holes->ThresholdMask(3);
        holes->InvertMask();
        KXThrowIfError(holes->DilateMask(2));
        KXVoronoiFill(image, holes.get());

        if (mode.blur == kBlurInsteadAtFullStrength && r == 1.0f) {
            a->BlurGaussian((float)passes, 0);
        } else {
            Passes(a.get());
            if (mode.blur == kBlurAfter) a->BlurGaussian(r * (float)passes, 0);
        }
        a->MixFloat(unfiltered.get(), mix);
        image->SetChannelFromFloat(a.get(), 3);
    }

    void Colour() const
    {
        if (mix == 1.0f) {
            Passes(image);
            return;
        }
        KXImagePtr filtered = KXNewWorkImageLike(image);
        KXCopyImage(filtered.get(), image);
        Passes(filtered.get());
        KXBlendMP(image, filtered.get(), 1.0f - mix);
    }
};

}  // namespace

int KXDespeckleByMode(KXImage* image, float strength, float mix, int mode, int passes,
                      QNIdleAndProgressClass* progress)
{
    if (mode < 0 || mode >= kModeCount || !image || !image->data || image->channels != 4) return 0;
    if (image->pixelType != kKXPixelU8 && image->pixelType != kKXPixelU16 && image->pixelType != kKXPixelFloat)
        return 0;
    const float k = (float)std::pow((double)(1.0f - strength), 8.0);
    const float r = 1.0f - k;
    if (mix == 0.0f) return 0;
    QNIdleAndProgressClass child(progress);  // nothing is reported; the object only joins the chain
    (void)child;
    try {
        const OutlierMode& m = kModes[mode];
        const bool colour = m.plane == kPlaneColour;
        KXImagePtr scratch = KXNewWorkImage(image->width, image->height, colour ? 4 : 1,
                                            colour ? image->pixelType : kKXPixelFloat);
        const Run run{image, m, k, r, mix, passes, scratch.get()};
        switch (m.plane) {
        case kPlaneChannels:
        case kPlaneLuminance: run.Planes(); break;
        case kPlaneAlpha: run.Alpha(); break;
        case kPlaneColour: run.Colour(); break;
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
