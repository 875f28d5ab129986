/*
 * Connects the plug-in to the host's suites and routes library services back through them. Load
 * and Describe both fill the shared suite pointers, and the forwarding functions and parameter
 * readers here then call through those pointers. The host pointer has to be set before either
 * fetch, because without it no suite is requested. Load also hands the library its allocation
 * hooks and the host's identity.
 */
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "ofx/host/qnofxhost.h"

namespace {
template <class Suite>
void Fetch(const Suite*& global, const char* name)
{
    global = static_cast<const Suite*>(gHost->fetchSuite(gHost->host, name, 1));
}

// Looks the suite up on each call, so a later fetch that clears the pointer gives a status instead
// of a null call.
int ForwardMultiThread(QNHostThreadFunction fn, unsigned count, void* arg)
{
    if (!gThreadHost || !gThreadHost->multiThread) return kOfxStatErrMissingHostFeature;
    return gThreadHost->multiThread(fn, count, arg);
}

int ForwardAbort(void* effect)
{
    // Without an abort function the answer is 0, which reads as "carry on".
    if (!gEffectHost || !gEffectHost->abort) return 0;
    return gEffectHost->abort(static_cast<OfxImageEffectHandle>(effect));
}
}  // namespace

const QNHostEffectSuite gQNHostEffectSeam = {ForwardAbort};

bool QNFetchSuitesForDescribe()
{
    if (!gHost || !gHost->fetchSuite) return false;
    Fetch(gEffectHost, kOfxImageEffectSuite);
    Fetch(gPropHost, kOfxPropertySuite);
    Fetch(gParamHost, kOfxParameterSuite);
    Fetch(gMemoryHost, kOfxMemorySuite);
    Fetch(gThreadHost, kOfxMultiThreadSuite);
    Fetch(gMessageSuite, kOfxMessageSuite);
    Fetch(gInteractHost, kOfxInteractSuite);
    gQNHostMultiThread = gThreadHost ? ForwardMultiThread : nullptr;
    // Unlike Load, this does not require the message suite.
    return gEffectHost && gPropHost && gParamHost && gMemoryHost && gThreadHost;
}

void* QNUserMallocFunc(void*, std::size_t size)
{
    void* p = nullptr;
    if (!gMemoryHost || !gMemoryHost->memoryAlloc) return nullptr;
    OfxStatus status = gMemoryHost->memoryAlloc(nullptr, size, &p);
    // The pointer counts only when the status is OK; whatever a failed call left in it is dropped.
    return status == kOfxStatOK ? p : nullptr;
}

void QNUserFreeFunc(void*, void* block)
{
    if (block && gMemoryHost && gMemoryHost->memoryFree) gMemoryHost->memoryFree(block);
}

OfxStatus QNLoadAction()
{
    QNRegisterExitHandler();
    functracker = 1;
    bool haveHost = gHost && gHost->fetchSuite;
    if (haveHost) {
        Fetch(gEffectHost, kOfxImageEffectSuite);
        Fetch(gPropHost, kOfxPropertySuite);
        Fetch(gParamHost, kOfxParameterSuite);
        Fetch(gThreadHost, kOfxMultiThreadSuite);
        Fetch(gMessageSuite, kOfxMessageSuite);
        Fetch(gMemoryHost, kOfxMemorySuite);
        Fetch(gInteractHost, kOfxInteractSuite);
        gQNHostMultiThread = gThreadHost ? ForwardMultiThread : nullptr;
    }
    OfxStatus status = kOfxStatErrMissingHostFeature;
    if (haveHost && gEffectHost && gPropHost && gParamHost && gThreadHost && gMessageSuite && gMemoryHost) {
        QNRegisterUserMemFuncs(nullptr, QNUserMallocFunc, QNUserFreeFunc);
        status = kOfxStatOK;
    }
    // Needs only the property suite, so the identity is recorded even when Load is about to answer
    // with a failure.
    if (haveHost && gPropHost) {
        const char* name = QNGetString(gHost->host, kOfxPropName, 0);
        const char* label = QNGetString(gHost->host, kOfxPropLabel, 0);
        QNSetHostIdentity(label, name);
        // This test has to follow QNSetHostIdentity, which supplies the name it depends on. A
        // failed CPU query leaves the library's count alone.
        if (QNHostIsNuke() && gThreadHost && gThreadHost->multiThreadNumCPUs) {
            unsigned int cpus = 0;
            if (gThreadHost->multiThreadNumCPUs(&cpus) == kOfxStatOK) QNMP_SetNumCPUs((int)cpus);
        }
    }
    return status;
}

bool IsGeneralEffect(OfxImageEffectHandle effect)
{
    return QNStringIs(QNGetString(QNEffectProps(effect), kOfxImageEffectPropContext, 0), kOfxImageEffectContextGeneral);
}

OfxStatus syncPrivatData(OfxImageEffectHandle, OfxPropertySetHandle, OfxPropertySetHandle)
{
    return kOfxStatReplyDefault;
}

void doNothing(const char*, ...) {}
void doNothing() {}

OfxStatus _ofxQNFXdriverGetValueAtTime(OfxParamHandle param, double time, void* value)
{
    return gParamHost->paramGetValueAtTime(param, time, value);
}

OfxStatus _ofxQNFXdriverGetValueNoTime(OfxParamHandle param, double, void* value)
{
    return gParamHost->paramGetValue(param, value);
}
