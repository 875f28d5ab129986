#include <cstdlib>

#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnmp.h"
#include "ofx/host/qnofxhost.h"

OfxHost* gHost = nullptr;
const OfxImageEffectSuiteV1* gEffectHost = nullptr;
const OfxPropertySuiteV1* gPropHost = nullptr;
const OfxParameterSuiteV1* gParamHost = nullptr;
const OfxMemorySuiteV1* gMemoryHost = nullptr;
const OfxMultiThreadSuiteV1* gThreadHost = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxInteractSuiteV1* gInteractHost = nullptr;
int gHostSupportsMultipleBitDepths = 1;
unsigned char functracker = 0;

void QNRegisterExitHandler()
{
    // Registered on the first Load, once every static object of the library exists: handlers run
    // in reverse order of registration, so this one runs before the thread pool's statics are
    // destroyed. It is bound to this shared object, so it runs when the host unloads the
    // library or the process exits.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(atExitCleanUp);
    }
}

extern "C" OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &gOfxPluginRecord : nullptr; }

extern "C" int OfxGetNumberOfPlugins(void) { return 1; }

void setHost(OfxHost* host) { gHost = host; }

void common_CleanUpQN()
{
    QNMP_StopAllThreads();
    QNRegisterUserMemFuncs(nullptr, nullptr, nullptr);
}

OfxStatus onUnLoad()
{
    if (functracker) {
        // clear first: a failed join must not make the next unload try again
        functracker = 0;
        common_CleanUpQN();
    }
    return kOfxStatOK;
}

void atExitCleanUp()
{
    try {
        if (functracker) {
            functracker = 0;
            common_CleanUpQN();
        }
    } catch (...) {
        // nothing can be reported at process exit
    }
}
