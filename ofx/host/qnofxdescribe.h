#pragma once
// Building blocks of the describe actions: plug-in description text, clip and parameter
// definitions. Multi-valued properties are always set at explicit indices, so that describing a
// descriptor twice leaves no duplicated entry.
#include "ofx/host/qnofxhost.h"

struct QNChoiceOption {
    int index;
    const char* text;
};

struct QNChoiceParamDef {
    const char* name;
    const char* label;
    const char* hint;
    const QNChoiceOption* options;  // in setting order
    int optionCount;
    int defaultIndex;
};

struct QNDoubleParamDef {
    const char* name;
    const char* scriptName;
    const char* label;
    const char* hint;
    double minimum;
    double maximum;
    double defaultValue;
};

// "label 3.3.12" from the label and the version numbers.
void QNSetPluginDescription(OfxPropertySetHandle props, const char* label);
// The descriptor's properties for the shared values (pixel depths byte, short, float).
void QNSetSupportedPixelDepths(OfxPropertySetHandle props);
OfxPropertySetHandle QNDefineClip(OfxImageEffectHandle effect, const char* name);
void QNDefineChoice(OfxParamSetHandle params, const QNChoiceParamDef& def);
void QNDefineDouble(OfxParamSetHandle params, const QNDoubleParamDef& def);
void QNDefinePage(OfxParamSetHandle params, const char* name, const char* const* children, int count);
OfxParamSetHandle QNParamSet(OfxImageEffectHandle effect);
