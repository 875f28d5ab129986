// A stand-in image-effect plug-in for ofxrender's tests of what a plug-in can do that ours never do:
// it posts an error message and fails every render. With STANDIN_PLUGIN_NO_SOURCE set when it is
// described, it defines no "Source" clip (a generator).
#include <cstdlib>
#include <cstring>

#include "ofx/api/ofxapi.h"

namespace
{

// Handed over by SetHost, which has to run before the load action; the three suites below stay
// null until Load fetches them through it.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxMessageSuiteV1* gMessages = nullptr;

OfxStatus Load()
{
    if (!gHost) return kOfxStatErrMissingHostFeature;
    gProps = static_cast<const OfxPropertySuiteV1*>(gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
    gMessages = static_cast<const OfxMessageSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxMessageSuite, 1));
    // One missing suite fails the load, because the later actions call through these pointers
    // without checking them.
    return gProps && gEffects && gMessages ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

OfxStatus Describe(OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = nullptr;
    gEffects->getPropertySet(effect, &props);
    gProps->propSetString(props, kOfxPropLabel, 0, "Stand-in");
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextGeneral);
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    return kOfxStatOK;
}

OfxStatus DescribeInContext(OfxImageEffectHandle effect)
{
    const char* clips[] = {kOfxImageEffectOutputClipName, "Source"};
    // Only whether the variable is set counts, so an empty value works too. A count of 1 stops the
    // loop after the output clip, which is why "Source" stands last in the array.
    const int count = std::getenv("STANDIN_PLUGIN_NO_SOURCE") ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        OfxPropertySetHandle props = nullptr;
        gEffects->clipDefine(effect, clips[i], &props);
        gProps->propSetString(props, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
    }
    return kOfxStatOK;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle)
{
    auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    if (std::strcmp(action, kOfxActionLoad) == 0) return Load();
    if (std::strcmp(action, kOfxActionDescribe) == 0) return Describe(effect);
    if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return DescribeInContext(effect);
    if (std::strcmp(action, kOfxImageEffectActionRender) == 0) {
        gMessages->message(effect, kOfxMessageError, "", "The stand-in cannot render frame %d.\nIt never can.", 7);
        return kOfxStatFailed;
    }
    // Any other action is left to the host's default handling.
    return kOfxStatReplyDefault;
}

void SetHost(OfxHost* host) { gHost = host; }

OfxPlugin gPlugin = {kOfxImageEffectPluginApi, 1, "com.vorlane.test.StandIn", 1, 0, SetHost, MainEntry};

}  // namespace

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth)
{
    // Index 0 is the one plug-in that OfxGetNumberOfPlugins counts; any other index, negative ones
    // included, gets null.
    return nth == 0 ? &gPlugin : nullptr;
}

extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) { return 1; }
