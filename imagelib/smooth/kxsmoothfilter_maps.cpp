// The control maps of the smoothing filter and the blur by mode, their display and the final mix.
#include "imagelib/smooth/kxsmoothfilter_stages.h"

#include "imagelib/core/kxchannel.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxprogresscell.h"

void KXSmoothProgress::Report() const { KXProgressCellReport(object, cell, 1.0f / 60.0f); }

namespace {

// Conversion codes of the track-channel conversion used by the map modes.
const int kLuminance = 1;
const int kSaturation = 7;
const int kLuminanceEnhanced = 19;

bool IsRadiusMode(int mode) { return mode == 2 || mode >= 5; }

// The shape of a map: the gamma or gain of an amount map, the ramp of a limit map (and of
// amount-map mode 7, where it always runs). Identity shapes are skipped.
struct MapShape {
    const KXControlMapRequest& r;
    const KXControlMapPolicy& p;
    bool Identity() const
    {
        return r.kind == kKXAmountMap ? r.shape == 1.0f : r.rampLow == 0.0f && r.rampHigh == 1.0f;
    }
    void Apply(KXImage* work) const
    {
        if (Identity()) return;
        if (r.kind == kKXLimitMap)
            work->LinearRamp(r.rampLow, r.rampHigh);
        else if (p.gainShape)
            work->GammaGainOffsetContrast(1.0f, r.shape, 0.0f, 1.0f);
        else
            work->GammaGainOffsetContrast(r.shape, 1.0f, 0.0f, 1.0f);
    }
};

void Invert(KXImage* map, const KXControlMapPolicy& policy)
{
    if (policy.invertByChannel)
        map->InvertChannel(0);
    else
        map->InvertMask();
}

}  // namespace

KXImagePtr KXBuildControlMap(const KXControlMapRequest& r, const KXControlMapPolicy& policy, KXImage* work,
                             const KXSmoothProgress& progress)
{
    if (r.mode < 1 || r.mode > 8 || !r.source) return nullptr;
    KXImage* src = r.source;
    if (policy.premultiplySource) src->EnsurePremultiplied();
    const bool isFloat = policy.floatRadiusModes && r.kind == kKXAmountMap && IsRadiusMode(r.mode);
    KXImagePtr map = KXNewWorkImage(r.width, r.height, 1, isFloat ? kKXPixelFloat : kKXPixelU8);
    // Defined contents where a map source of another size fills nothing.
    map->FillRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    const MapShape shape{r, policy};
    switch (r.mode) {
    case 1:
    case 2:
    case 3:
    case 4:
        if (shape.Identity()) {
            CopyCHannelIntoCHannelScaled(map.get(), 0, src, r.mode - 1);
            break;
        }
        work->ConvertToTrackChannel(src, r.mode + 2, 1.0f);
        shape.Apply(work);
        CopyCHannelIntoCHannelScaled(map.get(), 0, work, 0);
        break;
    case 5:
    case 6:
        work->ConvertToTrackChannel(src, r.mode == 5 ? kLuminance : kSaturation, 1.0f);
        shape.Apply(work);
        CopyCHannelIntoCHannelScaled(map.get(), 0, work, 0);
        break;
    case 7: {
        work->ConvertToTrackChannel(src, kLuminance, 1.0f);
        KXImagePtr scratch = KXNewWorkImage(work->width, work->height, 1, kKXPixelFloat);
        work->ApplyFilterMode(scratch.get(), 8, 0.5f, nullptr);
        // The ramp shapes this mode for both maps; for an amount map it always runs.
        if (r.kind == kKXAmountMap || !shape.Identity()) work->LinearRamp(r.rampLow, r.rampHigh);
        CopyCHannelIntoCHannelScaled(map.get(), 0, work, 0);
        break;
    }
    case 8:
        work->ConvertToTrackChannel(src, kLuminanceEnhanced, 1.0f);
        work->ScaleFloat(2.0f);
        shape.Apply(work);
        CopyCHannelIntoCHannelScaled(map.get(), 0, work, 0);
        break;
    }
    progress.Report();
    const bool invert = r.kind == kKXAmountMap ? (r.treatment == 2 || r.treatment == 4) : r.treatment == 2;
    if (invert) {
        Invert(map.get(), policy);
        progress.Report();
    }
    if (r.kind == kKXAmountMap && (r.treatment == 3 || r.treatment == 4)) {
        map->BlurGaussian(r.blurRadius, r.blurDirection);
        progress.Report();
    }
    return map;
}

void KXShowControlMaps(KXImage* dst, const KXImage* amountMap, const KXImage* limitMap)
{
    if (limitMap) {
        KXThrowIfError(dst->ScaleRGB(0.5f));
        dst->OverlayMaskRed(limitMap);
        if (!amountMap) dst->SetChannel(2, 0.0f);
    } else {
        dst->FillRGBA(0.0f, 1.0f, 0.0f, 1.0f);
    }
    if (amountMap) CopyCHannelIntoCHannelScaled(dst, 2, amountMap, 0);
}

void KXMixWithSource(KXImage* dst, KXImage* src, float mix, bool premultiplyFirst)
{
    if (mix == 1.0f) return;
    if (premultiplyFirst) {
        src->EnsurePremultiplied();
        dst->EnsurePremultiplied();
    }
    KXBlendMP(dst, src, mix);
}
