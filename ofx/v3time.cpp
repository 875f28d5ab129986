// Time domain and frames needed of Vorlane3.
#include "ofx/host/qnofxregions.h"
#include "ofx/v3plugin.h"

namespace {
// Only the end of the range goes through QNHostFrameRangeEnd, and only after a successful read.
bool ReadRange(OfxImageEffectHandle effect, const char* clip, double range[2])
{
    if (!QNGetDoubles(QNClipProps(effect, clip), kOfxImageEffectPropFrameRange, 2, range)) return false;
    range[1] = QNHostFrameRangeEnd(range[1]);
    return true;
}
}  // namespace

OfxStatus getTemporalDomain(OfxImageEffectHandle effect, double range[2])
{
    double source[2] = {0, 0};
    // without the Source's range the host's own default is the best answer
    if (!ReadRange(effect, kOfxImageEffectSimpleSourceClipName, source)) return kOfxStatReplyDefault;
    double alt[2] = {0, 0};
    if (QNClipConnected(effect, kV3AltTrackClip) && ReadRange(effect, kV3AltTrackClip, alt)) {
        if (source[0] > alt[1] || alt[0] > source[1]) {
            // Ranges without a common frame collapse to the lowest 32-bit integer instead of a
            // reversed range.
            range[0] = range[1] = -2147483648.0;
        } else {
            range[0] = source[0] > alt[0] ? source[0] : alt[0];
            range[1] = source[1] < alt[1] ? source[1] : alt[1];
        }
        return kOfxStatOK;
    }
    range[0] = source[0];
    range[1] = source[1];
    return kOfxStatOK;
}

OfxStatus getTemporalDomain(OfxImageEffectHandle effect, OfxPropertySetHandle, OfxPropertySetHandle outArgs)
{
    double range[2];
    OfxStatus status = getTemporalDomain(effect, range);
    // outArgs is written only on success, so a default reply leaves it untouched.
    if (status == kOfxStatOK) gPropHost->propSetDoubleN(outArgs, kOfxImageEffectPropFrameRange, 2, range);
    return status;
}

OfxStatus getFramesNeeded(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double t = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    int track = 0;
    if (OfxParamHandle p = QNParamHandle(effect, "menuTrackFrame"))
        if (gParamHost->paramGetValue(p, &track) != kOfxStatOK) track = 0;
    double range[2];
    OfxStatus status = getTemporalDomain(effect, range);
    if (status != kOfxStatOK) return status;
    double first = range[0], last = range[1];
    double a = t, b = t + 1;
    // Choice 0 pairs the frame with the previous one except at the start, and choice 1 with the
    // next one except at the end. In 1..100, choice 0 gives 49..50 at 50 but 1..2 at 1, and choice
    // 1 gives 99..100 at 100.
    bool previous = (track == 0 && t > first) || (track == 1 && t == last);
    if (previous) {
        a = t - 1;
        b = t;
    }
    // Clamping matters for a single-frame domain: 5..5 at time 5 asks for 5..6 and ends as 5..5.
    auto clamp = [first, last](double v) { return v < first ? first : v > last ? last : v; };
    double frames[2] = {clamp(a), clamp(b)};
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropFrameRange_ "Source", 2, frames);
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropFrameRange_ kV3AltTrackClip, 2, frames);
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropFrameRange_ kV3MatteClip, 2, frames);
    return kOfxStatOK;
}
