// Checked access to the host's properties, clips and parameters: a failed host call never leaves
// an unset handle or value behind, it reads as absent.
#include <cstring>

#include "ofx/host/qnofxhost.h"

// The handle starts as null and is returned only on an OK status, the pattern the other lookups
// here follow.
OfxPropertySetHandle QNEffectProps(OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = nullptr;
    if (!gEffectHost || gEffectHost->getPropertySet(effect, &props) != kOfxStatOK) return nullptr;
    return props;
}

OfxImageClipHandle QNClipHandle(OfxImageEffectHandle effect, const char* clipName)
{
    OfxImageClipHandle clip = nullptr;
    if (!gEffectHost || gEffectHost->clipGetHandle(effect, clipName, &clip, nullptr) != kOfxStatOK) return nullptr;
    return clip;
}

OfxPropertySetHandle QNClipProps(OfxImageEffectHandle effect, const char* clipName)
{
    OfxImageClipHandle clip = QNClipHandle(effect, clipName);
    OfxPropertySetHandle props = nullptr;
    // A non-null clip proves that gEffectHost is set, since QNClipHandle answers null without it;
    // hence no second test of the suite.
    if (!clip || gEffectHost->clipGetPropertySet(clip, &props) != kOfxStatOK) return nullptr;
    return props;
}

bool QNClipConnected(OfxImageEffectHandle effect, const char* clipName)
{
    OfxPropertySetHandle props = QNClipProps(effect, clipName);
    // Three cases read as unconnected: no such clip, no readable property, and a property value of
    // 0.
    return props && QNGetInt(props, kOfxImageClipPropConnected, 0, 0) != 0;
}

int QNGetInt(OfxPropertySetHandle props, const char* name, int index, int fallback)
{
    int v = fallback;
    // Returns the fallback itself and not v, because a failing host call may already have written
    // to v.
    if (!props || !gPropHost || gPropHost->propGetInt(props, name, index, &v) != kOfxStatOK) return fallback;
    return v;
}

double QNGetDouble(OfxPropertySetHandle props, const char* name, int index, double fallback)
{
    double v = fallback;
    if (!props || !gPropHost || gPropHost->propGetDouble(props, name, index, &v) != kOfxStatOK) return fallback;
    return v;
}

// Hands back the pointer the host supplied without copying the text, so the caller must not free
// it.
const char* QNGetString(OfxPropertySetHandle props, const char* name, int index)
{
    char* v = nullptr;
    if (!props || !gPropHost || gPropHost->propGetString(props, name, index, &v) != kOfxStatOK) return nullptr;
    return v;
}

bool QNGetDoubles(OfxPropertySetHandle props, const char* name, int count, double* out)
{
    // On failure the contents of out are unspecified, so callers have to test the result before
    // using the array.
    return props && gPropHost && gPropHost->propGetDoubleN(props, name, count, out) == kOfxStatOK;
}

bool QNGetInts(OfxPropertySetHandle props, const char* name, int count, int* out)
{
    return props && gPropHost && gPropHost->propGetIntN(props, name, count, out) == kOfxStatOK;
}

// An exact, case-sensitive comparison. Accepting null as value lets callers pass a QNGetString
// result straight in.
bool QNStringIs(const char* value, const char* expected) { return value && std::strcmp(value, expected) == 0; }

OfxParamHandle QNParamHandle(OfxImageEffectHandle effect, const char* name)
{
    OfxParamSetHandle params = nullptr;
    OfxParamHandle param = nullptr;
    // The parameter set is tested for null as well as for status, since the next call needs it. A
    // non-null result also tells callers that gParamHost is set.
    if (!gEffectHost || !gParamHost || gEffectHost->getParamSet(effect, &params) != kOfxStatOK || !params)
        return nullptr;
    if (gParamHost->paramGetHandle(params, name, &param, nullptr) != kOfxStatOK) return nullptr;
    return param;
}
