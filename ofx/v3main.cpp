// Entry of the Vorlane3 plug-in: its record, its clip table and the action dispatcher.
#include <cstring>

#include "ofx/host/qnofxregions.h"
#include "ofx/v3plugin.h"

// Null until Load has run, so it must not be called before then.
QNParamReader fptr_QNFXmasterGetValue = nullptr;

// The host calls setHost first and then sends its actions to pluginMain. The identifier and major
// version are how hosts recognise the effect in saved projects, so changing either can stop them
// finding it.
OfxPlugin gOfxPluginRecord = {
    kOfxImageEffectPluginApi, 1, "com.tarnwickfx.Vorlane3", 3, 31200, setHost, pluginMain,
};

// The names must match the clips defined in describeInContext. Each property name is built by
// joining string literals, the prefix and the clip name.
const QNClipTableEntry clipTable[] = {
    {0, "Source", kOfxImageClipPropRoI_ "Source"},
    {1, "Output", kOfxImageClipPropRoI_ "Output"},
    {2, kV3AltTrackClip, kOfxImageClipPropRoI_ kV3AltTrackClip},
    {3, kV3MatteClip, kOfxImageClipPropRoI_ kV3MatteClip},
};
const int clipTableCount = 4;
// Skips entries 0 and 1: getSpatialRoI sets the Source's region itself, and the Output is not an
// input.
const int clipTableFirstRoIEntry = 2;

namespace {
OfxStatus Load()
{
    OfxStatus status = QNLoadAction();
    // The choice follows QNLoadAction because that is where the host's identity is recorded. It is
    // made even if loading failed, so the pointer is set either way.
    fptr_QNFXmasterGetValue = QNHostIsNuke() ? _ofxQNFXdriverGetValueNoTime : _ofxQNFXdriverGetValueAtTime;
    return status;
}

OfxStatus InstanceChanged(OfxPropertySetHandle inArgs)
{
    // Changes by the plug-in or by time, and a missing reason, get the default reply; only user
    // edits go further.
    if (!QNStringIs(QNGetString(inArgs, kOfxPropChangeReason, 0), kOfxChangeUserEdited)) return kOfxStatReplyDefault;
    const char* name = QNGetString(inArgs, kOfxPropName, 0);
    if (QNStringIs(name, "Source") || QNStringIs(name, kV3AltTrackClip) || QNStringIs(name, kV3MatteClip))
        doNothing("trapped UI change");
    return kOfxStatOK;
}

OfxStatus Dispatch(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    if (!action) return kOfxStatReplyDefault;
    // Actions are compared by text, since the host's string need not be the same pointer as the
    // constant.
    auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
    if (is(kOfxActionDescribe)) return describe(effect);
    if (is(kOfxImageEffectActionDescribeInContext)) return describeInContext(effect, in);
    if (is(kOfxActionLoad)) return Load();
    if (is(kOfxActionUnload)) return onUnLoad();
    // No per-instance data is created, so there is nothing to release on destroy, and render reads
    // its inputs from the host each time.
    if (is(kOfxActionCreateInstance)) return kOfxStatOK;
    if (is(kOfxActionDestroyInstance)) return kOfxStatOK;
    if (is(kOfxImageEffectActionIsIdentity)) return kOfxStatReplyDefault;  // every frame is rendered
    if (is(kOfxImageEffectActionRender)) return render(effect, in, out);
    if (is(kOfxImageEffectActionGetRegionOfDefinition)) return getSpatialRoD(effect, in, out);
    if (is(kOfxImageEffectActionGetRegionsOfInterest)) return getSpatialRoI(effect, in, out);
    if (is(kOfxImageEffectActionGetClipPreferences)) return getClipPreferences(effect, in, out);
    if (is(kOfxActionBeginInstanceChanged)) return kOfxStatReplyDefault;
    if (is(kOfxActionEndInstanceChanged)) return kOfxStatReplyDefault;
    if (is(kOfxActionInstanceChanged)) return InstanceChanged(in);
    if (is(kOfxImageEffectActionGetTimeDomain)) return getTemporalDomain(effect, in, out);
    if (is(kOfxImageEffectActionBeginSequenceRender)) return beginSequenceRender(effect, in, out);
    if (is(kOfxImageEffectActionEndSequenceRender)) return endSequenceRender(effect, in, out);
    if (is(kOfxImageEffectActionGetFramesNeeded)) return getFramesNeeded(effect, in, out);
    if (is(kOfxActionSyncPrivateData)) return syncPrivatData(effect, in, out);
    // Unknown actions land here, which lets the host apply its own behaviour to actions added by
    // newer interfaces.
    return kOfxStatReplyDefault;
}
}  // namespace

OfxStatus pluginMain(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs)
{
    // The entry point's signature makes the handle const, while the suite functions take a mutable
    // one.
    OfxImageEffectHandle effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    return QNGuardAction([&] { return Dispatch(action, effect, inArgs, outArgs); });
}

// Nothing is set up or kept between the frames of a sequence, so both ends simply succeed.
OfxStatus beginSequenceRender(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle) { return kOfxStatOK; }
OfxStatus endSequenceRender(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle) { return kOfxStatOK; }
