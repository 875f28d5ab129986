// KXBlurByMode: the maps (a float amount map holds radii for the mip variable blur), the radius
// gate, modes 1 to 11 with their limits against a reference, the preview of mode 12, and the
// final mix into the requested alpha form.
#include "imagelib/smooth/kxsmoothfilter.h"

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/smooth/kxmipvariableblur.h"
#include "imagelib/smooth/kxsmoothfilter_stages.h"

namespace {

const KXControlMapPolicy kBlurByModeMaps = {true, true, true, true};

// Carries the images and settings of one KXBlurByMode call, so the mode methods need few
// arguments. It owns none of the images: a, b and the two maps belong to smart pointers in
// KXBlurByMode that outlive it. The methods are const but still rewrite dst, src, a and b through
// these pointers, and may change the reference's alpha form. It is filled by position, so the
// field order must match the initialiser there.
struct Blur {
    KXImage* dst;
    KXImage* src;
    KXImage* reference;  // argument 19, or null
    // One-channel float work images of the source's size. LimitAgainst uses both as scratch, so
    // whatever a mode keeps in them is lost across that call.
    KXImage* a;
    KXImage* b;
    KXImage* amountMap;
    const KXImage* limitMap;
    // Already divided by 1.5 for modes 9 to 11.
    float r;
    // The limit argument squared, so 0.5 arrives here as 0.25.
    float a2;
    bool opaque;  // the source's alpha state was opaque on entry
    int direction;
    KXSmoothProgress progress;

    static void Channel(KXImage* into, KXImage* image, int code) { into->ConvertToTrackChannel(image, code, 1.0f); }
    void TakeAlphaState(KXImage* img, const KXImage* from) const { img->alphaState = from->alphaState; }
    // Every colour channel of the destination clamped into y +/- a^2 (m / 255)^2, on straight
    // colour inside y's alpha unless the source was opaque.
    void LimitAgainst(KXImage* y, bool unmasked) const
    {
        // The call reports failure by return code; turning that into a throw lets the single catch
        // in KXBlurByMode end the run.
        KXThrowIfError(dst->LimitDifferenceRGB(y, a, b, limitMap, a2, unmasked ? 1 : 0, 1.0f / 60.0f,
                                               progress.cell, progress.object));
    }
    void LimitAgainst(KXImage* y) const { LimitAgainst(y, opaque); }
    // The blur of modes 1 and 3: by the amount map through the mip-map, or the fixed blur.
    void BlurOrVariable() const
    {
        if (amountMap) {
            // The map may be of another pixel type, so the mip blur gets a converted copy in the
            // float work image.
            a->ConvertFrom(amountMap);
            KXThrowIfError(MipVariableBlurRGBA(dst, src, a, r, progress.object));
        } else {
            // The copy made at the start predates the premultiplying of src, so dst is refreshed
            // here before it is blurred in place.
            KXCopyImage(dst, src);
            dst->BlurGaussian(r, direction);
        }
        progress.Report();
    }
    // The blur of the premultiplied source, then both sides straight and the result limited
    // against the reference (or the source).
    void BlurLimitedStraight() const
    {
        // Premultiplied colour weighs each pixel by its alpha, which keeps the colour of
        // transparent pixels from bleeding into the blur.
        src->EnsurePremultiplied();
        // The blur fills dst with premultiplied pixels, so its state has to say so before
        // EnsureUnpremultiplied is called on it below.
        TakeAlphaState(dst, src);
        BlurOrVariable();
        // Without a reference y is src itself, so it may be made straight only now, after the blur
        // has read it premultiplied.
        KXImage* y = reference ? reference : src;
        y->EnsureUnpremultiplied();
        dst->EnsureUnpremultiplied();
        LimitAgainst(y);
    }
    KXImagePtr NewLike(const KXImage* img) const { return KXNewWorkImage(img->width, img->height, 4, img->pixelType); }
    void BlurSquared(KXImage* into, float radius) const
    {
        KXThrowIfError(KXImage::BlurSquaredRGB(into, src, a, radius, direction, progress.object, progress.cell,
                                               1.0f / 60.0f));
    }

    void Luminance() const;
    void Colour() const;
    void ColourWithoutLuminance() const;
    void ThreeLevels() const;
    void ThreeLevelsSquared() const;
    void OneChannel(int c) const;
    void AlphaOnly() const;
    void Run(int mode) const;
};

void Blur::Luminance() const
{
    BlurLimitedStraight();
    // Taken after the limit, both because the limit changes dst and because it overwrites a.
    Channel(a, dst, kKXTrackLuminance);
    dst->ApplyLuminance(a, reference);
}

// Mode 2. With an amount map each channel goes separately through a and b with its own variable
// blur; without one, dst, still a copy of the source, is blurred in place.
void Blur::Colour() const
{
    if (amountMap) {
        src->EnsurePremultiplied();
        TakeAlphaState(dst, src);
        // When the source is not opaque a fourth pass writes channel 3, so that alpha is blurred
        // in step with the premultiplied colour.
        const int channels = src->alphaState != kKXAlphaOpaque ? 4 : 3;
        for (int c = 0; c < channels; ++c) {
            Channel(a, src, kKXTrackRed + c);
            MipVariableBlur(b, a, amountMap);
            dst->SetChannelFromFloat(b, c);
            progress.Report();
        }
        LimitAgainst(src, !opaque);
        return;
    }
    dst->EnsurePremultiplied();
    dst->BlurGaussian(r, direction);
    progress.Report();
    // The reference replaces src here only with a limit map and a nearly full limit: a limit of 1
    // gives 1, while 0.9 gives 0.81 and keeps src.
    LimitAgainst(limitMap && a2 >= 0.999f && reference ? reference : src);
}

void Blur::ColourWithoutLuminance() const
{
    BlurLimitedStraight();
    // Both differences must be read before the last call rebuilds dst from them and src.
    Channel(a, dst, kKXTrackRedMinusLuma);
    Channel(b, dst, kKXTrackBlueMinusLuma);
    dst->ColorFromLumaDifferences(a, b, src);
}

// Mode 4. The map chooses between three images instead of setting a radius per pixel: src, a blur
// at half the radius in dst, and a full blur in t. With r = 8 the blurs use 4 and 8, and a matte
// three quarters full gives equal parts of both.
void Blur::ThreeLevels() const
{
    if (amountMap) {
        src->EnsurePremultiplied();
        dst->EnsurePremultiplied();
        KXImagePtr t = NewLike(src);
        KXCopyImage(t.get(), src);
        TakeAlphaState(t.get(), src);
        dst->BlurGaussian(r * 0.5f, direction);
        t->BlurGaussian(r, direction);
        // The mix works channel by channel, so all three images must be in the same alpha form
        // first.
        src->EnsureUnpremultiplied();
        dst->EnsureUnpremultiplied();
        t->EnsureUnpremultiplied();
        dst->MixThreeByMatte(t.get(), src, amountMap);
    } else {
        dst->EnsurePremultiplied();
        dst->BlurGaussian(r, direction);
    }
    progress.Report();
    // Without a limit map a nearly full limit is skipped: 1 passes untouched, while 0.99 squares
    // to 0.9801 and is applied.
    if (limitMap || a2 < 0.995f) LimitAgainst(src);
}

void Blur::ThreeLevelsSquared() const
{
    if (amountMap) {
        KXImagePtr t = NewLike(src);
        src->EnsurePremultiplied();
        // Setting the state is enough, with no conversion of dst's pixels, because BlurSquared
        // rewrites all four of its channels from src.
        TakeAlphaState(dst, src);
        TakeAlphaState(t.get(), src);
        KXCopyImage(t.get(), src);
        BlurSquared(dst, r * 0.5f);
        BlurSquared(t.get(), r);
        dst->EnsureUnpremultiplied();
        src->EnsureUnpremultiplied();
        t->EnsureUnpremultiplied();
        dst->MixThreeByMatte(t.get(), src, amountMap);
    } else {
        src->EnsurePremultiplied();
        TakeAlphaState(dst, src);
        BlurSquared(dst, r);
    }
    progress.Report();
    // Stricter than the test in ThreeLevels: a limit of 0.998 squares to about 0.996, which is
    // limited here but not there.
    if (limitMap || a2 < 0.999f) LimitAgainst(src);
}

// Modes 5 to 7. Channel a keeps the unblurred values as the base for the limit while b takes the
// blur. Work is on straight colour, so that one channel can be replaced without upsetting the
// others.
void Blur::OneChannel(int c) const
{
    src->EnsureUnpremultiplied();
    Channel(a, src, kKXTrackRed + c);
    if (amountMap) {
        MipVariableBlur(b, a, amountMap);
    } else {
        KXCopyImage(b, a);
        b->BlurGaussian(r, direction);
    }
    progress.Report();
    // A limit this small switches limiting off: 0.05 squares to 0.0025, and the blurred channel
    // stays as it is.
    if (a2 > 0.01f) {
        if (opaque) {
            b->LimitDifference(a, limitMap, a2);
        } else {
            KXImagePtr mask = KXNewWorkImage(src->width, src->height, 1, kKXPixelU8);
            CopyCHannelIntoCHannelScaled(mask.get(), 0, src, 3);
            b->LimitDifferenceMasked(a, limitMap, mask.get(), a2);
        }
    }
    // With a reference, its other channels make up the output and only channel c comes from the
    // blur; otherwise the rest is taken from src.
    if (reference) {
        reference->EnsureUnpremultiplied();
        KXCopyImage(dst, reference);
        TakeAlphaState(dst, reference);
        CopyCHannelIntoCHannelScaled(dst, c, b, 0);
    } else {
        dst->EnsureUnpremultiplied();
        src->EnsureUnpremultiplied();
        dst->CopyWithChannelFromFloat(src, b, c);
    }
}

void Blur::AlphaOnly() const
{
    Channel(a, src, kKXTrackAlpha);
    KXCopyImage(b, a);
    if (amountMap)
        MipVariableBlur(b, a, amountMap);
    else
        b->BlurGaussian(r, direction);
    progress.Report();
    if (a2 > 0.01f) b->LimitDifference(a, limitMap, a2);
    // The colour must be straight before alpha is swapped, since premultiplied colour would still
    // carry the old alpha.
    dst->EnsureUnpremultiplied();
    src->EnsureUnpremultiplied();
    dst->CopyWithChannelFromFloat(src, b, 3);
}

void Blur::Run(int mode) const
{
    switch (mode) {
    case 1: Luminance(); break;
    case 2: Colour(); break;
    case 3: ColourWithoutLuminance(); break;
    case 4: ThreeLevels(); break;
    case 5:
    case 6:
    // Mode 5 gives channel 0, mode 7 channel 2.
    case 7: OneChannel(mode - 5); break;
    case 8: AlphaOnly(); break;
    case 9: ThreeLevelsSquared(); break;
    case 10:
        // Modes 10 and 11 blur the copy in place and use neither the maps, the limit nor the
        // reference.
        dst->EnsurePremultiplied();
        dst->BlurCosine(r, direction);
        break;
    case 11:
        dst->EnsurePremultiplied();
        dst->BlurBox(r, direction);
        break;
    default: break;
    }
    progress.Report();
}

}  // namespace

int KXBlurByMode(KXImage* dst, KXImage* src, KXImage* amountMapSource, KXImage* limitMapSource, float limit,
                 float radius, int mode, float mix, int amountTreatment, int limitTreatment, int amountMapMode,
                 int limitMapMode, uint8_t premultipliedOutput, int blurDirection, QNIdleAndProgressClass* parent,
                 float rampLow, float rampHigh, float gain, KXImage* reference)
{
    if (!dst || !src) return kKXErrInput;
    const bool opaque = src->alphaState == kKXAlphaOpaque;
    QNIdleAndProgressClass object(parent);
    float cell = 0.0f;
    const KXSmoothProgress progress{&object, &cell};
    try {
        KXImagePtr a = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
        KXImagePtr b = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
        const float a2 = limit * limit;
        // Starting from a copy lets some modes blur in place, and makes the source the result when
        // the radius is too small or the mode unknown.
        KXCopyImage(dst, src);
        dst->alphaState = src->alphaState;
        progress.Report();
        // Stretches gains above 1 fivefold: 1.5 becomes 3.5, while 1 and below stay as given.
        if (gain > 1.0f) gain = (gain - 1.0f) * 5.0f + 1.0f;
        // The treatment blurs by the gain times the radius.
        const float treatmentRadius = (amountTreatment == 3 || amountTreatment == 4 ? gain : 1.0f) * radius;

        // A missing map image is replaced by the source, so the picture can control its own blur.
        KXImage* amountSource = amountMapSource ? amountMapSource : src;
        KXImage* limitSource = limitMapSource ? limitMapSource : src;
        const KXImagePtr amountMap =
            KXBuildControlMap({kKXAmountMap, amountMapMode, amountTreatment, amountSource, src->width, src->height,
                               gain, rampLow, rampHigh, treatmentRadius, blurDirection},
                              kBlurByModeMaps, a.get(), progress);
        // A float amount map holds radii in pixels: r where the map is full.
        if (amountMap && amountMap->pixelType == kKXPixelFloat) amountMap->Scale(radius);
        const KXImagePtr limitMap =
            KXBuildControlMap({kKXLimitMap, limitMapMode, limitTreatment, limitSource, limitSource->width,
                               limitSource->height, gain, rampLow, rampHigh, treatmentRadius, blurDirection},
                              kBlurByModeMaps, a.get(), progress);
        // The preview leaves before the radius gate, the mix and the alpha conversion, so none of
        // them alters it.
        if (mode == 12) {
            KXShowControlMaps(dst, amountMap.get(), limitMap.get());
            return 0;
        }
        // Below 0.1 the blur is skipped, but the mix and the alpha conversion still run on the
        // copy.
        if (!((double)radius < 0.1)) {
            const float r = mode >= 9 && mode <= 11 ? radius / 1.5f : radius;
            const Blur blur{dst,    src, reference, a.get(), b.get(), amountMap.get(), limitMap.get(), r, a2,
                            opaque, blurDirection, progress};
            blur.Run(mode);
        }
        KXMixWithSource(dst, src, mix, true);
        if (premultipliedOutput)
            dst->EnsurePremultiplied();
        else
            dst->EnsureUnpremultiplied();
    } catch (KXErr e) {
        // dst may be partly written at this point, so callers should not use it after a nonzero
        // return.
        return e;
    }
    return 0;
}
