// Describe and describe-in-context of Vorlane3: plug-in properties, clips and parameters.
#include "ofx/host/qnofxdescribe.h"
#include "ofx/v3plugin.h"

namespace {
// Render compares the stored index with these numbers: 1 steps forward, and other values step back
// except at the first frame.
const QNChoiceOption kTrackOptions[] = {{0, "Previous Frame"}, {1, "Next Frame"}};
// written out of index order; the list the user sees runs 0, 1, 2, 3
const QNChoiceOption kDisplayOptions[] = {
    {0, "Source Blurred"}, {3, "Source Unblurred"}, {1, "FG Blurred"}, {2, "BG Blurred"}};
// The indices are passed on as channel numbers when render extracts a matte from an RGBA frame, so
// they must stay in R, G, B, A order.
const QNChoiceOption kChannelOptions[] = {{0, "Red"}, {1, "Green"}, {2, "Blue"}, {3, "Alpha"}};

// The number after each option array equals its length, so adding an option means changing both.
const QNChoiceParamDef kTrackFrame = {"menuTrackFrame", "Track", "Choose: which tracking mode", kTrackOptions, 2, 0};
const QNChoiceParamDef kDisplay = {
    "menuDisplay", "Display", "Choose: which processed source to display", kDisplayOptions, 4, 0};
const QNChoiceParamDef kMatteChannel = {
    "menuFG1MatteChannel", "MAT: Use Ch.", "Choose: FG1 Matte Channel", kChannelOptions, 4, 3};

// Render looks parameters up by these script names. A name changed only here raises no error
// there: the read falls back to a preset value.
const QNDoubleParamDef kAmount = {"valMBAmount", "MBAmount", "Main_BG: Blur Amt", "Value: amount of motion blur",
                                  -2, 10, 0.5};
// Sensitivity is on a scale of 0 to 100 and render divides it by 100, so 70 reaches the render
// driver as 0.7.
const QNDoubleParamDef kSensitivity = {"valMBSensitivity", "MBSensitivity", "Main_BG: Sens", "Value: sensitivity",
                                       0, 100, 70};
const QNDoubleParamDef kAmountFG = {"valMBAmountFG1", nullptr, "FG: Blur Amt", "Value: amount of MotionBlur FG1",
                                   -2, 10, 0.5};
const QNDoubleParamDef kSensitivityFG = {"valMBSensitivityFG1", nullptr, "FG: Sens", "Value: sensitivity FG1",
                                         0, 100, 70};
const QNDoubleParamDef kShrink = {"valFG1InvMatteShrink", nullptr, "FG Inv.Matte Shrink",
                                  "Value: Inverse Matte Shrink for FG1", 0, 10, 0};

// Eight parameters in three columns; the two skip entries start a new column and count towards the
// total of 10 passed to QNDefinePage.
const char* const kPageChildren[] = {
    "menuTrackFrame", "menuDisplay", kOfxParamPageSkipColumn, "valMBAmount", "valMBSensitivity",
    kOfxParamPageSkipColumn, "valMBAmountFG1", "valMBSensitivityFG1", "menuFG1MatteChannel", "valFG1InvMatteShrink"};

void SetRGBA(OfxPropertySetHandle clip)
{
    gPropHost->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
}
}  // namespace

OfxStatus describe(OfxImageEffectHandle effect)
{
    // The host pointer is dereferenced below to read its properties, so nothing can be described
    // without it.
    if (!gHost) return kOfxStatErrMissingHostFeature;
    if (!QNFetchSuitesForDescribe()) return kOfxStatErrMissingHostFeature;
    // The current value doubles as the fallback, so a host that lacks the property leaves the flag
    // as it was. getClipPreferences later uses the flag to decide whether to set an output depth.
    gHostSupportsMultipleBitDepths = QNGetInt(gHost->host, kOfxImageEffectPropMultipleClipDepths, 0, gHostSupportsMultipleBitDepths);

    OfxPropertySetHandle p = QNEffectProps(effect);
    if (!p) return kOfxStatErrBadHandle;
    QNSetPluginDescription(p, "Vorlane3");
    gPropHost->propSetInt(p, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 1);
    gPropHost->propSetInt(p, kOfxImageEffectPropMultipleClipDepths, 0, 1);
    // Tiles and multiple resolutions are declined, so render can expect whole frames of matching
    // size from a host that honours this.
    gPropHost->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
    gPropHost->propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 0);
    QNSetSupportedPixelDepths(p);
    // Render also fetches frames one step before or after the current one, which a host may refuse
    // unless temporal access is declared.
    gPropHost->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 1);
    gPropHost->propSetInt(p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    // No frame depends on an earlier render, so the host may render them in whatever order it
    // likes.
    gPropHost->propSetInt(p, kOfxImageEffectInstancePropSequentialRender, 0, 0);
    gPropHost->propSetString(p, kOfxPropLabel, 0, "Vorlane3");
    gPropHost->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Tarnwick");
    gPropHost->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    // A second value of the same property, at index 1; writing it at index 0 would replace the
    // Filter context.
    gPropHost->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
    return kOfxStatOK;
}

OfxStatus describeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs)
{
    // A missing context string compares as false and is treated like Filter.
    bool general = QNStringIs(QNGetString(inArgs, kOfxImageEffectPropContext, 0), kOfxImageEffectContextGeneral);

    // A clip that cannot be defined is skipped, and the rest of the description continues.
    if (OfxPropertySetHandle c = QNDefineClip(effect, kOfxImageEffectOutputClipName)) {
        gPropHost->propSetInt(c, kOfxImageClipPropOptional, 0, 0);
        SetRGBA(c);
    }
    if (OfxPropertySetHandle c = QNDefineClip(effect, kOfxImageEffectSimpleSourceClipName)) {
        gPropHost->propSetInt(c, kOfxImageClipPropOptional, 0, 0);
        gPropHost->propSetInt(c, kOfxImageEffectPropTemporalClipAccess, 0, 1);
        SetRGBA(c);
    }
    // These two clips exist only in General, which is why getSpatialRoI tests the context before
    // asking about them. Both are optional, and render manages without either.
    if (general) {
        if (OfxPropertySetHandle c = QNDefineClip(effect, kV3AltTrackClip)) {
            SetRGBA(c);
            gPropHost->propSetInt(c, kOfxImageEffectPropTemporalClipAccess, 0, 1);
            gPropHost->propSetInt(c, kOfxImageClipPropOptional, 0, 1);
        }
        if (OfxPropertySetHandle c = QNDefineClip(effect, kV3MatteClip)) {
            SetRGBA(c);
            // The matte may also be alpha-only. Render uses a one-channel matte directly and
            // extracts the chosen channel from an RGBA one.
            gPropHost->propSetString(c, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentAlpha);
            gPropHost->propSetInt(c, kOfxImageEffectPropTemporalClipAccess, 0, 1);
            gPropHost->propSetInt(c, kOfxImageClipPropOptional, 0, 1);
        }
    }

    // Parameters are defined in both contexts, so the foreground controls appear in Filter too,
    // where there is no matte clip.
    OfxParamSetHandle params = QNParamSet(effect);
    QNDefineChoice(params, kTrackFrame);
    QNDefineChoice(params, kDisplay);
    QNDefineChoice(params, kMatteChannel);
    QNDefineDouble(params, kAmount);
    QNDefineDouble(params, kSensitivity);
    QNDefineDouble(params, kAmountFG);
    QNDefineDouble(params, kSensitivityFG);
    QNDefineDouble(params, kShrink);
    QNDefinePage(params, "Main", kPageChildren, 10);
    return kOfxStatOK;
}
