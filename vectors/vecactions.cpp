// Describe-in-context and the instance actions of Vorlane3_Vectors.
#include "ofx/host/qnofxdescribe.h"
#include "vectors/vecplugin.h"

namespace {
// The names are the keys by which isIdentity and render look the values up, so a rename has to be
// made there and in kPageChildren too.
const QNDoubleParamDef kParams[] = {
    {"valMBAmount", nullptr, "Blur Amount", "Value: amount of MotionBlur", -2, 10, 0.5},
    {"valMaxDisplace", nullptr, "Max Displacement", "Value: Max Displacement", 0, 10000, 64},
    {"valVecScaleX", nullptr, "Vector Scale X", "Value: Vector Scale X", -2, 10, 1},
    {"valVecScaleY", nullptr, "Vector Scale Y", "Value: Vector Scale Y", -2, 10, 1},
};
// Repeats the names from kParams in page order; a new parameter must be added here, and the count
// given to QNDefinePage raised, before it shows on the page.
const char* const kPageChildren[] = {"valMBAmount", "valMaxDisplace", "valVecScaleX", "valVecScaleY"};

// Declares one clip as RGBA only and without tiles. Inputs are also marked as required and as read
// at the render time only, which agrees with the single frame getFramesNeeded asks for.
void DefineClip(OfxImageEffectHandle effect, const char* name, bool isOutput)
{
    OfxPropertySetHandle c = QNDefineClip(effect, name);
    // A clip the host will not define is skipped silently; describeInContext still reports
    // success.
    if (!c) return;
    gPropHost->propSetString(c, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    if (!isOutput) {
        gPropHost->propSetInt(c, kOfxImageClipPropOptional, 0, 0);
        gPropHost->propSetInt(c, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    }
    gPropHost->propSetInt(c, kOfxImageEffectPropSupportsTiles, 0, 0);
}
}  // namespace

OfxStatus describeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    // Describe announces the General context alone, so a request for another one is refused before
    // anything is defined.
    if (!QNStringIs(QNGetString(inArgs, kOfxImageEffectPropContext, 0), kOfxImageEffectContextGeneral))
        return kOfxStatFailed;
    DefineClip(effect, kOfxImageEffectOutputClipName, true);
    DefineClip(effect, kOfxImageEffectSimpleSourceClipName, false);
    DefineClip(effect, kVecMotionClip, false);
    OfxParamSetHandle params = QNParamSet(effect);
    for (const QNDoubleParamDef& def : kParams) QNDefineDouble(params, def);
    QNDefinePage(params, "Main", kPageChildren, 4);
    return kOfxStatOK;
}

// Attaches no data to the instance, which is why Dispatch can answer the destroy action with a
// plain OK.
OfxStatus createInstance(OfxImageEffectHandle effect)
{
    return IsGeneralEffect(effect) ? kOfxStatOK : kOfxStatFailed;
}

OfxStatus instanceChanged(OfxImageEffectHandle, OfxPropertySetHandle inArgs, OfxPropertySetHandle)
{
    if (QNStringIs(QNGetString(inArgs, kOfxPropChangeReason, 0), kOfxChangeUserEdited)) {
        // nothing reacts to an edit; the changed object's type and name are only looked at
        doNothing("%s %s", QNGetString(inArgs, kOfxPropType, 0), QNGetString(inArgs, kOfxPropName, 0));
    }
    return kOfxStatReplyDefault;
}

// Names the Source at the same time as the result when the window is too narrow or the blur amount
// is exactly 0; otherwise the default reply lets the render go ahead.
OfxStatus isIdentity(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double time = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    int window[4] = {0, 0, 0, 0};
    QNGetInts(inArgs, kOfxImageEffectPropRenderWindow, 4, window);
    // only a window wider than a few pixels is worth blurring
    if (window[2] / 4 - window[0] / 4 > 7) {
        double amount = 0.0;
        OfxParamHandle param = QNParamHandle(effect, "valMBAmount");
        bool read = param && gParamHost->paramGetValueAtTime(param, time, &amount) == kOfxStatOK;
        // an amount that cannot be read must not switch the effect off; NaN is not 0 either
        if (!read || !(amount == 0.0)) return kOfxStatReplyDefault;
    }
    gPropHost->propSetString(outArgs, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
    gPropHost->propSetDouble(outArgs, kOfxPropTime, 0, time);
    return kOfxStatOK;
}

OfxStatus getFramesNeeded(OfxImageEffectHandle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double t = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    double range[2] = {t, t};
    // The property name is built by joining adjacent string literals, one property for each input
    // clip.
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropFrameRange_ "Source", 2, range);
    gPropHost->propSetDoubleN(outArgs, kOfxImageClipPropFrameRange_ kVecMotionClip, 2, range);
    return kOfxStatOK;
}

// The effect's time domain is the frame range of the vectors clip, not that of the Source; if it
// cannot be read, the host's default stands.
OfxStatus getTemporalDomain(OfxImageEffectHandle effect, OfxPropertySetHandle, OfxPropertySetHandle outArgs)
{
    double range[2] = {0, 0};
    if (!QNGetDoubles(QNClipProps(effect, kVecMotionClip), kOfxImageEffectPropFrameRange, 2, range))
        return kOfxStatReplyDefault;
    gPropHost->propSetDoubleN(outArgs, kOfxImageEffectPropFrameRange, 2, range);
    return kOfxStatOK;
}

// Only a memory error is returned as a failure. Any other failed query, or a missing clip, leads
// to the fallback rectangle and an OK status.
OfxStatus getToxikSpatialRoD(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    double time = QNGetDouble(inArgs, kOfxPropTime, 0, 0.0);
    OfxRectD rod = {0, 0, 0, 0};
    OfxImageClipHandle source = QNClipHandle(effect, kOfxImageEffectSimpleSourceClipName);
    OfxStatus status = source ? gEffectHost->clipGetRegionOfDefinition(source, time, &rod) : kOfxStatErrBadHandle;
    if (status == kOfxStatErrMemory) return status;
    if (status == kOfxStatOK) {
        OfxImageClipHandle vectors = QNClipHandle(effect, kVecMotionClip);
        // Writes into the same rectangle as the Source query, so the region published below is the
        // one of the vectors clip.
        status = vectors ? gEffectHost->clipGetRegionOfDefinition(vectors, time, &rod) : kOfxStatErrBadHandle;
        if (status == kOfxStatErrMemory) return status;
        if (status == kOfxStatOK) {
            // Passes the rectangle as an array, relying on x1, y1, x2 and y2 being four
            // consecutive doubles.
            gPropHost->propSetDoubleN(outArgs, kOfxImageEffectPropRegionOfDefinition, 4, &rod.x1);
            return kOfxStatOK;
        }
    }
    // All four edges are equal, so the fallback is an empty rectangle, placed at the lowest 32-bit
    // integer.
    rod.x1 = rod.y1 = rod.x2 = rod.y2 = -2147483648.0;
    gPropHost->propSetDoubleN(outArgs, kOfxImageEffectPropRegionOfDefinition, 4, &rod.x1);
    return kOfxStatOK;
}
