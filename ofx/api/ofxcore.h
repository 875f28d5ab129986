/*
 * What a host and a plug-in must share before any suite is called. The host asks the library for
 * its OfxPlugin records, hands over its OfxHost through setHost, and from then on drives the
 * plug-in by passing action names to mainEntry, which answers with an OfxStatus. In the other
 * direction the plug-in calls fetchSuite to get the function tables through which it reaches
 * clips, parameters and properties. The C linkage and plain structs let the two sides come from
 * different compilers.
 */
#pragma once
// Our declarations of the OpenFX 1.x C interface: basic types, handles, statuses, the host and
// plug-in records, and the action names. The layouts here are the binary interface with every
// host, so member order and types must not change.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int OfxStatus;
typedef double OfxTime;

// Handles: pointers to opaque structs, one tag per kind so that they cannot be mixed up.
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxInteractStruct* OfxInteractHandle;
typedef struct OfxMutexStruct* OfxMutexHandle;

// The upper corner is exclusive: QNHostFrame::Fetch takes x2 - x1 as the width, so x from 10 to
// 110 is 100 pixels. Fetch also reads the four values as one int array starting at x1, so they
// must stay adjacent and in this order.
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;

typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;

typedef struct OfxPointD {
    double x, y;
} OfxPointD;

typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;

// Success is zero, so a status is compared with kOfxStatOK and not used as a truth value.
#define kOfxStatOK 0
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
#define kOfxStatErrUnknown 3
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
// The three replies are answers and not errors; kOfxStatReplyDefault leaves the host to its
// default behaviour for the action.
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
#define kOfxStatReplyDefault 14

// The handle is untyped because its meaning depends on the action: an effect for the instance
// actions, nothing for load and unload.
typedef OfxStatus (*OfxPluginEntryPoint)(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                         OfxPropertySetHandle outArgs);

typedef struct OfxHost {
    OfxPropertySetHandle host;
    // Returns null when the host lacks the suite or that version of it; otherwise the result is
    // cast to the struct matching both name and version.
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint mainEntry;
} OfxPlugin;

// nth counts from 0; OfxGetPlugin answers 0 with the one record and any other index with null.
typedef OfxPlugin* (*OfxGetPluginFn)(int nth);
typedef int (*OfxGetNumberOfPluginsFn)(void);

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"

// Actions.
#define kOfxActionLoad "OfxActionLoad"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"

#ifdef __cplusplus
}
#endif
