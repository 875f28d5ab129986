/*
 * Function tables through which the plug-in calls into the host, each obtained by its name and
 * version from OfxHost::fetchSuite. Handles tie the tables together: the effect suite turns an
 * effect into parameter sets, clips and images, and the property suite then reads or writes the
 * property sets that come with them. Most members return an OfxStatus and deliver their result
 * through an out pointer, which is to be used only after kOfxStatOK. The host owns what the
 * handles refer to, so images, memory and mutexes go back through the matching release, free or
 * destroy member.
 */
#pragma once
// Our declarations of the OpenFX host suites (version 1). The member order is the interface:
// unused members are declared too so that every used one sits at its offset, and members that
// the interface makes variadic are declared variadic (a fixed prototype would be a different
// calling convention on x86-64).
#include "ofx/api/ofxcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxImageEffectSuite "OfxImageEffectSuite"
#define kOfxPropertySuite "OfxPropertySuite"
#define kOfxParameterSuite "OfxParameterSuite"
#define kOfxMemorySuite "OfxMemorySuite"
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"
#define kOfxMessageSuite "OfxMessageSuite"
#define kOfxInteractSuite "OfxInteractSuite"

typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle effect, OfxPropertySetHandle* out);
    OfxStatus (*getParamSet)(OfxImageEffectHandle effect, OfxParamSetHandle* out);
    OfxStatus (*clipDefine)(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* out);
    // A caller that needs only the clip handle may pass null for the property set.
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* out,
                               OfxPropertySetHandle* outOrNull);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* out);
    // The image comes back as a property set holding the data pointer, bounds and row bytes. Each
    // image obtained here must be given back once with clipReleaseImage, and its pixels must not
    // be touched afterwards; QNHostFrame keeps that pairing. A null region leaves the choice of
    // area to the host.
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* regionOrNull,
                              OfxPropertySetHandle* imageOut);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle image);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* out);
    // Returns a plain truth value and not an OfxStatus: nonzero means that the host wants the
    // render to stop, so comparing it with kOfxStatOK as an error check would mislead.
    int (*abort)(OfxImageEffectHandle effect);
    // The result is a handle and not an address. imageMemoryLock gives the address, which holds
    // only until the matching unlock, since the host may move unlocked memory.
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle effectOrNull, size_t bytes, OfxImageMemoryHandle* out);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memory);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memory, void** out);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memory);
} OfxImageEffectSuiteV1;

typedef struct OfxPropertySuiteV1 {
    // The index picks one value of a multi-valued property. Supported pixel depths, for example,
    // are three strings written at 0, 1 and 2.
    OfxStatus (*propSetPointer)(OfxPropertySetHandle set, const char* name, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle set, const char* name, int index, const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle set, const char* name, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle set, const char* name, int index, int value);
    // The N forms transfer count values in one call, beginning at index 0.
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle set, const char* name, int count, void* const* values);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle set, const char* name, int count, const char* const* values);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle set, const char* name, int count, const double* values);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle set, const char* name, int count, const int* values);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle set, const char* name, int index, void** value);
    // Yields a pointer to a string owned by the host: it must not be freed or changed, and is to
    // be copied if needed for longer.
    OfxStatus (*propGetString)(OfxPropertySetHandle set, const char* name, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle set, const char* name, int index, double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle set, const char* name, int index, int* value);
    // The array must have room for count values; QNHostFrame::Fetch gets its bounds this way as
    // four ints.
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle set, const char* name, int count, void** values);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle set, const char* name, int count, char** values);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle set, const char* name, int count, double* values);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle set, const char* name, int count, int* values);
    OfxStatus (*propReset)(OfxPropertySetHandle set, const char* name);
    OfxStatus (*propGetDimension)(OfxPropertySetHandle set, const char* name, int* count);
} OfxPropertySuiteV1;

typedef struct OfxParameterSuiteV1 {
    // Used while describing, to create a parameter descriptor; the properties returned in out then
    // receive its label, limits and default. Values of a live instance go through paramGetHandle
    // instead.
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* out);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* out,
                                OfxPropertySetHandle* outOrNull);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* out);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* out);
    // The trailing arguments are pointers to variables whose types follow the parameter type: one
    // double* for a double, one int* for a choice. The compiler cannot check them, so a float*
    // passed for a double would let the host write 8 bytes into 4.
    OfxStatus (*paramGetValue)(OfxParamHandle param, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle param, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle param, OfxTime time, ...);
    OfxStatus (*paramGetIntegral)(OfxParamHandle param, OfxTime time1, OfxTime time2, ...);
    // Here the trailing arguments are the values themselves. A float is promoted to double on the
    // way, which is what a double parameter expects.
    OfxStatus (*paramSetValue)(OfxParamHandle param, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle param, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle param, unsigned int* out);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle param, unsigned int nth, OfxTime* out);
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle param, OfxTime time, int direction, int* out);
    OfxStatus (*paramDeleteKey)(OfxParamHandle param, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle param);
    OfxStatus (*paramCopy)(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* rangeOrNull);
    // Begin and end must be paired; the changes made between them form one step for the host's
    // undo.
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

typedef struct OfxMemorySuiteV1 {
    // Blocks from here go back through memoryFree and not through free or delete, because the host
    // may use an allocator of its own.
    OfxStatus (*memoryAlloc)(void* handleOrNull, size_t bytes, void** out);
    OfxStatus (*memoryFree)(void* block);
} OfxMemorySuiteV1;

// A function type and not a pointer to one. As a parameter it is adjusted to a pointer, so
// multiThread still receives an ordinary function address.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* arg);

typedef struct OfxMultiThreadSuiteV1 {
    // Returns after every call of func has finished, so arg may live on the caller's stack. The
    // host may use fewer threads than asked for: work must be split by the threadMax given to
    // func, with threadIndex running from 0 to threadMax - 1.
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* arg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* out);
    OfxStatus (*multiThreadIndex)(unsigned int* out);
    int (*multiThreadIsSpawnedThread)(void);
    // lockCount is the initial lock count; 0 creates the mutex unlocked.
    OfxStatus (*mutexCreate)(OfxMutexHandle* out, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

typedef struct OfxMessageSuiteV1 {
    // The format and its arguments follow printf, so text that may contain a percent sign belongs
    // in an argument and not in the format. For a question the returned status carries the reply,
    // yes or no.
    OfxStatus (*message)(void* handleOrNull, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

typedef struct OfxInteractSuiteV1 {
    OfxStatus (*interactSwapBuffers)(OfxInteractHandle interact);
    OfxStatus (*interactRedraw)(OfxInteractHandle interact);
    OfxStatus (*interactGetPropertySet)(OfxInteractHandle interact, OfxPropertySetHandle* out);
} OfxInteractSuiteV1;

#ifdef __cplusplus
}
#endif
