/*
 * Declares the handlers that pluginMain dispatches to, the parameter reader chosen at Load, and
 * the clip names shared by description, clip table and render.
 */
#pragma once
// The actions of the Vorlane3 plug-in.
#include "ofx/host/qnofxhost.h"

extern QNParamReader fptr_QNFXmasterGetValue;

OfxStatus pluginMain(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                     OfxPropertySetHandle outArgs);
OfxStatus describe(OfxImageEffectHandle effect);
OfxStatus describeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
// Fills range with the first and last frame, both inclusive for render, which uses them only when
// the status is OK.
OfxStatus getTemporalDomain(OfxImageEffectHandle effect, double range[2]);
OfxStatus getTemporalDomain(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus getFramesNeeded(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus beginSequenceRender(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus endSequenceRender(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// Clip names of the General context.
#define kV3AltTrackClip "Alt Track Src"
// A macro and not a constant, because the clip table joins it to a property prefix as a literal.
#define kV3MatteClip "FG Matte"
