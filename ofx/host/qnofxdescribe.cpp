/*
 * Turns plain definition records into calls on the host's effect, parameter and property suites
 * while a plug-in is being described. QNParamSet supplies the parameter set, each definition
 * function creates one descriptor in it, and the returned property set is then filled in value by
 * value. The suite pointers gEffectHost, gParamHost and gPropHost must be set before any of this
 * runs. A descriptor that the host refuses is skipped without an error, and the statuses of the
 * property calls are not looked at.
 */
#include "ofx/host/qnofxdescribe.h"

#include <cstdio>

void QNSetPluginDescription(OfxPropertySetHandle props, const char* label)
{
    char text[256];
    // The version takes 7 characters, so a label of up to 248 fits whole; a longer one loses the
    // end of the text, version first.
    std::snprintf(text, sizeof text, "%s %d.%d.%d", label, 3, 3, 12);
    gPropHost->propSetString(props, kOfxPropPluginDescription, 0, text);
}

void QNSetSupportedPixelDepths(OfxPropertySetHandle props)
{
    gPropHost->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    gPropHost->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    gPropHost->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
}

// Null when the host refuses the clip, so the result must be checked before properties are set on
// it.
OfxPropertySetHandle QNDefineClip(OfxImageEffectHandle effect, const char* name)
{
    OfxPropertySetHandle props = nullptr;
    if (gEffectHost->clipDefine(effect, name, &props) != kOfxStatOK) return nullptr;
    return props;
}

// Accepts null params, so the result of a failed QNParamSet can be passed straight on and each
// definition then does nothing.
static OfxPropertySetHandle DefineParam(OfxParamSetHandle params, const char* type, const char* name)
{
    OfxPropertySetHandle props = nullptr;
    if (!params || gParamHost->paramDefine(params, type, name, &props) != kOfxStatOK) return nullptr;
    return props;
}

void QNDefineChoice(OfxParamSetHandle params, const QNChoiceParamDef& def)
{
    OfxPropertySetHandle p = DefineParam(params, kOfxParamTypeChoice, def.name);
    if (!p) return;
    // The menu position is the option's own index and not the loop counter. An entry with index 2
    // listed first still lands third in the menu, and two entries with the same index would
    // overwrite each other.
    for (int i = 0; i < def.optionCount; ++i)
        gPropHost->propSetString(p, kOfxParamPropChoiceOption, def.options[i].index, def.options[i].text);
    // Refers to a menu position as well, not to a place in the options array.
    gPropHost->propSetInt(p, kOfxParamPropDefault, 0, def.defaultIndex);
    gPropHost->propSetString(p, kOfxParamPropHint, 0, def.hint);
    gPropHost->propSetString(p, kOfxParamPropScriptName, 0, def.name);
    gPropHost->propSetString(p, kOfxPropLabel, 0, def.label);
}

void QNDefineDouble(OfxParamSetHandle params, const QNDoubleParamDef& def)
{
    OfxPropertySetHandle p = DefineParam(params, kOfxParamTypeDouble, def.name);
    if (!p) return;
    gPropHost->propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeScale);
    // One pair of limits serves both as the slider's range and as the hard range below, so typing
    // a number cannot go past the slider's ends.
    gPropHost->propSetDouble(p, kOfxParamPropDisplayMin, 0, def.minimum);
    gPropHost->propSetDouble(p, kOfxParamPropDisplayMax, 0, def.maximum);
    gPropHost->propSetDouble(p, kOfxParamPropMin, 0, def.minimum);
    gPropHost->propSetDouble(p, kOfxParamPropMax, 0, def.maximum);
    gPropHost->propSetDouble(p, kOfxParamPropDefault, 0, def.defaultValue);
    gPropHost->propSetString(p, kOfxParamPropHint, 0, def.hint);
    // A null scriptName falls back to the parameter's name.
    gPropHost->propSetString(p, kOfxParamPropScriptName, 0, def.scriptName ? def.scriptName : def.name);
    gPropHost->propSetString(p, kOfxPropLabel, 0, def.label);
}

void QNDefinePage(OfxParamSetHandle params, const char* name, const char* const* children, int count)
{
    OfxPropertySetHandle p = DefineParam(params, kOfxParamTypePage, name);
    if (!p) return;
    // Children are parameter names, shown in array order; they must match the names used in the
    // definitions.
    for (int i = 0; i < count; ++i) gPropHost->propSetString(p, kOfxParamPropPageChild, i, children[i]);
}

OfxParamSetHandle QNParamSet(OfxImageEffectHandle effect)
{
    OfxParamSetHandle params = nullptr;
    if (gEffectHost->getParamSet(effect, &params) != kOfxStatOK) return nullptr;
    return params;
}
