// Entry of the Vorlane3_Vectors plug-in: its record, its clip table, the dispatcher, Describe
// and Load.
#include <cstring>

#include "ofx/host/qnofxdescribe.h"
#include "ofx/host/qnofxregions.h"
#include "vectors/vecplugin.h"

// Hosts recognise the plug-in by its identifier and major version, here 3, and saved projects
// refer to it that way; the host calls setHost before it sends actions to pluginMain.
OfxPlugin gOfxPluginRecord = {
    kOfxImageEffectPluginApi, 1, "com.tarnwickfx.Vorlane3_Vectors", 3, 31200, setHost, pluginMain,
};

// The first column repeats the row's own index, and the last is the clip's region-of-interest
// property, joined from literals; keep both in step when rows are added or moved.
const QNClipTableEntry clipTable[] = {
    {0, "Source", kOfxImageClipPropRoI_ "Source"},
    {1, "Output", kOfxImageClipPropRoI_ "Output"},
    {2, kVecMotionClip, kOfxImageClipPropRoI_ kVecMotionClip},
};
// Kept by hand: it must equal the number of rows above.
const int clipTableCount = 3;
// Index of the Output row; the Source row lies before it.
const int clipTableFirstRoIEntry = 1;

namespace {
// The order matters: the host record is needed to fetch the suites, and the suites are needed for
// every property call after that. Results of the single property sets are ignored, so a host that
// rejects one still gets an OK.
OfxStatus Describe(OfxImageEffectHandle effect)
{
    if (!gHost) return kOfxStatErrMissingHostFeature;
    if (!QNFetchSuitesForDescribe()) return kOfxStatErrMissingHostFeature;
    // The present value is handed in as the fallback, so a host without this property leaves the
    // flag as it was.
    gHostSupportsMultipleBitDepths =
        QNGetInt(gHost->host, kOfxImageEffectPropMultipleClipDepths, 0, gHostSupportsMultipleBitDepths);

    OfxPropertySetHandle p = QNEffectProps(effect);
    if (!p) return kOfxStatErrBadHandle;
    const OfxPropertySuiteV1* s = gPropHost;
    QNSetPluginDescription(p, "Vorlane3_Vectors");
    s->propSetInt(p, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 1);
    s->propSetInt(p, kOfxImageEffectPluginPropSingleInstance, 0, 0);
    // Fully safe lets the host run several renders of one instance at once, so render must keep
    // its working state in locals.
    s->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe);
    s->propSetInt(p, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0);
    s->propSetInt(p, kOfxImageEffectPropMultipleClipDepths, 0, 1);
    // Without tiles the host supplies whole frames instead of pieces of them.
    s->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
    QNSetSupportedPixelDepths(p);
    s->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 0);
    s->propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 0);
    // Tells the host not to split a frame among its own threads.
    s->propSetInt(p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    s->propSetInt(p, kOfxImageEffectInstancePropSequentialRender, 0, 0);
    s->propSetInt(p, kOfxImageEffectPropInAnalysis, 0, 0);
    s->propSetString(p, kOfxPropLabel, 0, "Vorlane3_Vectors");
    s->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Tarnwick");
    s->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextGeneral);
    return kOfxStatOK;
}

// Compares the action by its text, as the host's string need not share an address with ours. A
// null or unlisted action gets the default reply, which tells the host to use its standard
// behaviour.
OfxStatus Dispatch(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    if (!action) return kOfxStatReplyDefault;
    auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
    if (is(kOfxActionDescribe)) return Describe(effect);
    if (is(kOfxImageEffectActionDescribeInContext)) return describeInContext(effect, in);
    if (is(kOfxActionLoad)) return QNLoadAction();
    if (is(kOfxActionUnload)) return onUnLoad();
    if (is(kOfxActionCreateInstance)) return createInstance(effect);
    // Nothing to free, since createInstance stores nothing.
    if (is(kOfxActionDestroyInstance)) return kOfxStatOK;
    if (is(kOfxImageEffectActionIsIdentity)) return isIdentity(effect, in, out);
    if (is(kOfxImageEffectActionRender)) return render(effect, in, out);
    if (is(kOfxImageEffectActionGetRegionOfDefinition)) return getSpatialRoD(effect, in, out);
    if (is(kOfxImageEffectActionGetRegionsOfInterest)) return getSpatialRoI(effect, in, out);
    if (is(kOfxImageEffectActionGetClipPreferences)) return getClipPreferences(effect, in, out);
    if (is(kOfxActionInstanceChanged)) return instanceChanged(effect, in, out);
    if (is(kOfxImageEffectActionGetTimeDomain)) return getTemporalDomain(effect, in, out);
    if (is(kOfxImageEffectActionGetFramesNeeded)) return getFramesNeeded(effect, in, out);
    if (is(kOfxActionSyncPrivateData)) return syncPrivatData(effect, in, out);
    return kOfxStatReplyDefault;
}
}  // namespace

// The API passes the handle as a const void pointer, so constness is cast away here once for all
// actions. Each one runs inside QNGuardAction, whose result is the status the host receives.
OfxStatus pluginMain(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    OfxImageEffectHandle effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    return QNGuardAction([&] { return Dispatch(action, effect, inArgs, outArgs); });
}
