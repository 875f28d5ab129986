#pragma once
// The host functions both plug-ins share: the host globals, the exported entry points, loading
// and unloading, the allocation hooks, and small checked readers of host properties.
#include <cstddef>

#include "imagelib/core/qnhost.h"
#include "ofx/api/ofxapi.h"

// The host's identity as the message functions receive it (label, then name).
typedef QNOfxHostRecord ofxHost;

extern OfxHost* gHost;
extern const OfxImageEffectSuiteV1* gEffectHost;
extern const OfxPropertySuiteV1* gPropHost;
extern const OfxParameterSuiteV1* gParamHost;
extern const OfxMemorySuiteV1* gMemoryHost;
extern const OfxMultiThreadSuiteV1* gThreadHost;
extern const OfxMessageSuiteV1* gMessageSuite;
extern const OfxInteractSuiteV1* gInteractHost;
extern int gHostSupportsMultipleBitDepths;
extern unsigned char functracker;

// Each plug-in defines its own record; OfxGetPlugin(0) hands it out.
extern OfxPlugin gOfxPluginRecord;

extern "C" {
__attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth);
__attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void);
}

void setHost(OfxHost* host);

// The suites in the order Describe fetches them; true when every suite but the message and
// interact suites is there (and the host pointer is set).
bool QNFetchSuitesForDescribe();

// Load: fetches the suites, installs the allocation hooks when every suite but the interact
// suite is there, reads the host's identity and, on Nuke, its CPU count. Answers 0 or 4.
OfxStatus QNLoadAction();
OfxStatus onUnLoad();
void common_CleanUpQN();
void atExitCleanUp();
void QNRegisterExitHandler();  // once, from the first Load

void* QNUserMallocFunc(void* userData, std::size_t size);
void QNUserFreeFunc(void* userData, void* block);

// The abort test the library's progress root calls, forwarding to the image effect suite.
extern const QNHostEffectSuite gQNHostEffectSeam;

bool IsGeneralEffect(OfxImageEffectHandle effect);
OfxStatus syncPrivatData(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
void doNothing(const char* format, ...);
void doNothing();

// Parameter readers: the first at a time, the second without one (the time is ignored).
typedef OfxStatus (*QNParamReader)(OfxParamHandle param, double time, void* value);
OfxStatus _ofxQNFXdriverGetValueAtTime(OfxParamHandle param, double time, void* value);
OfxStatus _ofxQNFXdriverGetValueNoTime(OfxParamHandle param, double time, void* value);

// Every action call enters through this guard: no exception leaves an entry point.
template <class F>
OfxStatus QNGuardAction(F&& f) noexcept;

// Checked host access. Every getter answers `fallback` (or false / null) when the host call
// fails, so an absent property or clip reads as its preset value.
OfxPropertySetHandle QNEffectProps(OfxImageEffectHandle effect);
OfxPropertySetHandle QNClipProps(OfxImageEffectHandle effect, const char* clipName);
OfxImageClipHandle QNClipHandle(OfxImageEffectHandle effect, const char* clipName);
// A clip the instance does not have counts as unconnected.
bool QNClipConnected(OfxImageEffectHandle effect, const char* clipName);
int QNGetInt(OfxPropertySetHandle props, const char* name, int index, int fallback);
double QNGetDouble(OfxPropertySetHandle props, const char* name, int index, double fallback);
const char* QNGetString(OfxPropertySetHandle props, const char* name, int index);  // null when absent
bool QNGetDoubles(OfxPropertySetHandle props, const char* name, int count, double* out);
bool QNGetInts(OfxPropertySetHandle props, const char* name, int count, int* out);
bool QNStringIs(const char* value, const char* expected);  // null never matches
OfxParamHandle QNParamHandle(OfxImageEffectHandle effect, const char* name);  // null when absent

#include "ofx/host/qnofxguard.h"
