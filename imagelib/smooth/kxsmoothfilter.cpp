// KXSmoothFilter: the maps, the radius gate, methods 1 to 11 and their limit stages, the display
// of method 12 and the final mix.
#include "imagelib/smooth/kxsmoothfilter.h"

#include <memory>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/smooth/kxsmoothfilter_stages.h"
#include "imagelib/smooth/kxsmoothpyramid.h"

namespace {

const KXControlMapPolicy kSmoothFilterMaps = {false, false, false, false};

// The state of one run. It owns none of the images; the methods are const but write through the
// pointers. The planes a and b are shared by all stages, so a stage must load them itself and
// store its result before calling another that overwrites them.
struct Filter {
    KXImage* dst;
    KXImage* src;
    KXImage* argReference;  // argument 19, or null
    // Usually the unfiltered channel that a limit compares with; b then holds the filtered one.
    KXImage* a;
    KXImage* b;
    const KXImage* amountMap;
    const KXImage* limitMap;
    float r;
    // The limit squared, so a limit of 0.5 is stored as 0.25.
    float a2;
    bool transparent;
    bool premultiplied;
    int direction;
    KXSmoothProgress progress;

    KXImage* Reference() const { return argReference ? argReference : src; }
    // One scale argument for every plane keeps a and b comparable and lets a2 act as a fraction of
    // the range.
    static void Channel(KXImage* into, KXImage* image, int code) { into->ConvertToTrackChannel(image, code, 1.0f); }
    std::unique_ptr<KXSmoothPyramid> NewPyramid() const
    {
        std::unique_ptr<KXSmoothPyramid> p(QN_NEW KXSmoothPyramid(src->width, src->height, 3, 1, kKXPixelFloat));
        KXThrowIfError(p->error);
        return p;
    }
    KXImagePtr CopyOfSource() const
    {
        KXImagePtr k = KXNewWorkImage(src->width, src->height, 4, src->pixelType);
        KXCopyImage(k.get(), src);
        return k;
    }
    // The smoothing step: variable smoothing by the amount map on a new pyramid, or the blur.
    void Smooth(KXImage* x) const
    {
        // The pyramid lives for this one call. AllChannels keeps its own instead, so that its
        // channels can share one.
        if (amountMap)
            NewPyramid()->VariableSmooth(x, amountMap, r, progress.object);
        else
            x->BlurGaussian(r, direction);
        progress.Report();
    }
    // Alpha of the source, smoothed, into the destination's alpha.
    void AlphaStep() const
    {
        // Overwrites b, so callers must have written their colour result to the destination first.
        Channel(b, src, kKXTrackAlpha);
        Smooth(b);
        dst->SetChannelFromFloat(b, 3);
    }
    // Every colour channel of the destination clamped into `against` +/- a^2 (m / 255)^2.
    void PlainLimit(KXImage* against) const
    {
        // Overwrites both planes. With a2 = 0.25, a map value of 255 allows a change of 0.25 and a
        // value of 51 allows 0.25 x 0.04 = 0.01.
        for (int c = 0; c < 3; ++c) {
            Channel(a, against, kKXTrackRed + c);
            Channel(b, dst, kKXTrackRed + c);
            b->LimitDifference(a, limitMap, a2);
            dst->SetChannelFromFloat(b, c);
        }
        progress.Report();
    }
    // The same against the source, only where the source's alpha is not 0; the colour is read
    // from `from` and written into the destination.
    void MaskedLimit(KXImage* from) const
    {
        // The source must hold straight colour by now, since it is compared with straight colour.
        // `from` may be the destination itself: each channel is read before it is written.
        KXImagePtr mask = KXNewWorkImage(src->width, src->height, 1, kKXPixelU8);
        CopyCHannelIntoCHannelScaled(mask.get(), 0, src, 3);
        for (int c = 0; c < 3; ++c) {
            Channel(a, src, kKXTrackRed + c);
            Channel(b, from, kKXTrackRed + c);
            b->LimitDifferenceMasked(a, limitMap, mask.get(), a2);
            dst->SetChannelFromFloat(b, c);
        }
        progress.Report();
    }
    void BlurSquared(KXImage* into, float radius) const
    {
        // The plane a is handed over as a work image, so nothing needed later may be in it. An
        // error code becomes a KXErr here, as elsewhere in the filter.
        KXThrowIfError(KXImage::BlurSquaredRGB(into, src, a, radius, direction, progress.object, progress.cell,
                                               1.0f / 60.0f));
    }

    void Luminance() const;
    void AllChannels() const;
    void Chroma() const;
    void TwoRadii() const;
    void OneChannel(int c) const;
    void AlphaOnly() const;
    void GammaCorrect() const;
    void Run(int method) const;
};

void Filter::Luminance() const
{
    Channel(a, src, kKXTrackLuminance);
    KXCopyImage(b, a);
    Smooth(b);
    // A limit whose square is 0.001 or less means no limit here: 0.03 gives 0.0009 and is skipped,
    // 0.04 gives 0.0016 and clamps.
    if (a2 > 0.001f) b->LimitDifference(a, limitMap, a2);
    dst->ApplyLuminance(b, Reference());
    progress.Report();
    if (transparent) AlphaStep();
}

void Filter::AllChannels() const
{
    if (amountMap) {
        std::unique_ptr<KXSmoothPyramid> pyramid = NewPyramid();
        if (!transparent) {
            for (int c = 0; c < 3; ++c) {
                Channel(a, src, kKXTrackRed + c);
                KXCopyImage(b, a);
                pyramid->VariableSmooth(b, amountMap, r, progress.object);
                b->LimitDifference(a, limitMap, a2);
                dst->SetChannelFromFloat(b, c);
                progress.Report();
            }
            return;
        }
        // Smoothed premultiplied, limited straight; the source is changed on the way.
        if (!premultiplied) src->PremultiplyAlpha();
        KXImagePtr f = KXNewWorkImage(src->width, src->height, 4, kKXPixelFloat);
        for (int c = 0; c < 3; ++c) {
            Channel(a, src, kKXTrackRed + c);
            KXCopyImage(b, a);
            pyramid->VariableSmooth(b, amountMap, r, progress.object);
            f->SetChannelFromFloat(b, c);
            progress.Report();
        }
        // Alpha is smoothed with the same map and radius as the colour, so that the division in
        // KXUnpremultiply uses an alpha that matches the smoothed colour.
        Channel(a, src, kKXTrackAlpha);
        pyramid->Build(a);
        pyramid->VariableSmoothPass(a, amountMap, r);
        f->SetChannelFromFloat(a, 3);
        KXUnpremultiply(f.get());
        KXUnpremultiply(src);
        MaskedLimit(f.get());
        if (premultiplied) dst->PremultiplyAlpha();
        return;
    }
    const bool premultiplyForBlur = !premultiplied && transparent;
    if (premultiplyForBlur) dst->PremultiplyAlpha();
    // Blurs in place, relying on KXSmoothFilter having copied the source into the destination.
    dst->BlurGaussian(r, direction);
    if (premultiplyForBlur) KXUnpremultiply(dst);
    progress.Report();
    // Without a map, a limit this close to 1 would hold back practically nothing, so the clamp is
    // skipped: 1 stops here, while 0.99 gives 0.9801 and goes on.
    if (!limitMap && !(a2 < 0.999f)) return;
    if (limitMap && a2 >= 0.999f) {
        PlainLimit(Reference());
    } else if (premultiplied && transparent) {
        // The clamp compares straight colours, so both images are divided by alpha first; the
        // destination is multiplied back afterwards.
        KXUnpremultiply(dst);
        KXUnpremultiply(src);
        MaskedLimit(dst);
        dst->PremultiplyAlpha();
    } else if (transparent) {
        MaskedLimit(dst);
    } else {
        PlainLimit(src);
    }
}

void Filter::Chroma() const
{
    KXImagePtr k = CopyOfSource();
    k->BlurGaussian(r, direction);
    // Two differences are enough: luminance is a weighted sum of red, green and blue, so green
    // follows from them and the luminance.
    Channel(a, k.get(), kKXTrackRedMinusLuma);
    Channel(b, k.get(), kKXTrackBlueMinusLuma);
    dst->ColorFromLumaDifferences(a, b, Reference());
    progress.Report();
    if (transparent) {
        Channel(b, dst, kKXTrackAlpha);
        b->BlurGaussian(r, direction);
        dst->SetChannelFromFloat(b, 3);
    }
}

void Filter::TwoRadii() const
{
    KXCopyImage(dst, src);
    if (amountMap) {
        KXImagePtr k = CopyOfSource();
        // Two blur strengths and the unblurred source give the matte three levels to mix: with r =
        // 8, radii 4 and 8 and the source.
        dst->BlurGaussian(r / 2.0f, direction);
        k->BlurGaussian(r, direction);
        dst->MixThreeByMatte(k.get(), src, amountMap);
    } else {
        dst->BlurGaussian(r, direction);
    }
    progress.Report();
    if (limitMap || a2 < 0.995f) PlainLimit(src);
}

void Filter::OneChannel(int c) const
{
    Channel(a, src, kKXTrackRed + c);
    KXCopyImage(b, a);
    Smooth(b);
    if (a2 > 0.01f) b->LimitDifference(a, limitMap, a2);
    // The channels other than c come from the reference when there is one, otherwise from the
    // source.
    if (argReference) {
        KXCopyImage(dst, argReference);
        CopyCHannelIntoCHannelScaled(dst, c, b, 0);
    } else {
        dst->CopyWithChannelFromFloat(src, b, c);
    }
    if (transparent) AlphaStep();
}

void Filter::AlphaOnly() const
{
    Channel(a, src, kKXTrackAlpha);
    KXCopyImage(b, a);
    Smooth(b);
    if (a2 > 0.01f) b->LimitDifference(a, limitMap, a2);
    dst->CopyWithChannelFromFloat(src, b, 3);
}

void Filter::GammaCorrect() const
{
    if (amountMap) {
        KXImagePtr k = CopyOfSource();
        // r is already half the caller's radius for this method, so a radius of 8 blurs here with
        // 2 and then with 4.
        BlurSquared(dst, r / 2.0f);
        BlurSquared(k.get(), r);
        dst->MixThreeByMatte(k.get(), src, amountMap);
    } else {
        BlurSquared(dst, r);
    }
    if (limitMap || a2 < 0.999f) PlainLimit(src);
    if (transparent) {
        Channel(a, src, kKXTrackAlpha);
        a->BlurGaussian(r, direction);
        dst->SetChannelFromFloat(a, 3);
    }
}

void Filter::Run(int method) const
{
    switch (method) {
    case 1: Luminance(); break;
    case 2: AllChannels(); break;
    case 3: Chroma(); break;
    case 4: TwoRadii(); break;
    case 5:
    case 6:
    // Methods 5, 6 and 7 become channels 0, 1 and 2.
    case 7: OneChannel(method - 5); break;
    case 8: AlphaOnly(); break;
    case 9: GammaCorrect(); break;
    // This method and the next blur the destination's copy of the source directly and use neither
    // map nor limit.
    case 10: dst->BlurCosine(r, direction); break;
    case 11: dst->BlurBox(r, direction); break;
    default: break;
    }
    progress.Report();
}

}  // namespace

int KXSmoothFilter(KXImage* dst, KXImage* src, KXImage* amountMapSource, KXImage* limitMapSource, float limit,
                   float radius, int method, float mix, int amountTreatment, int limitTreatment, int amountMapMode,
                   int limitMapMode, uint8_t premultiplied, int blurDirection, QNIdleAndProgressClass* parent,
                   float rampLow, float rampHigh, float gamma, KXImage* reference)
{
    if (!dst || !src) return kKXErrInput;
    QNIdleAndProgressClass object(parent);
    float cell = 0.0f;
    const KXSmoothProgress progress{&object, &cell};
    try {
        progress.Report();
        KXImagePtr a = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
        KXImagePtr b = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
        const float a2 = limit * limit;
        const bool transparent = src->HasTransparency() != 0;
        // Must come before the filter: in-place methods start from this copy, and it remains the
        // result when the radius is too small or the method is unknown.
        KXCopyImage(dst, src);
        // Stretches gamma above 1 fivefold while keeping 1 fixed: 1.2 becomes 0.2 x 5 + 1 = 2.
        // Values up to 1 stay as they are.
        if (gamma > 1.0f) gamma = (gamma - 1.0f) * 5.0f + 1.0f;

        KXImage* amountSource = amountMapSource ? amountMapSource : src;
        KXImage* limitSource = limitMapSource ? limitMapSource : src;
        const KXImagePtr amountMap =
            KXBuildControlMap({kKXAmountMap, amountMapMode, amountTreatment, amountSource, src->width, src->height,
                               gamma, rampLow, rampHigh, radius, blurDirection},
                              kSmoothFilterMaps, a.get(), progress);
        // Unlike the amount map, this one is asked for at its own source's size. Both builds are
        // given plane a, so they must finish before the filter stores anything there.
        const KXImagePtr limitMap =
            KXBuildControlMap({kKXLimitMap, limitMapMode, limitTreatment, limitSource, limitSource->width,
                               limitSource->height, gamma, rampLow, rampHigh, radius, blurDirection},
                              kSmoothFilterMaps, a.get(), progress);
        if (method == 12) {
            KXShowControlMaps(dst, amountMap.get(), limitMap.get());
            return 0;
        }
        // Tests the caller's radius before any halving, so a radius of 0.15 still runs method 9,
        // with r = 0.075.
        if (!((double)radius < 0.1)) {
            const float r = method > 8 ? radius / 2.0f : radius;
            const Filter filter{dst,      src, reference, a.get(), b.get(), amountMap.get(), limitMap.get(), r, a2,
                                transparent, premultiplied != 0, blurDirection, progress};
            filter.Run(method);
        }
        KXMixWithSource(dst, src, mix, false);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
