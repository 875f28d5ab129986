#pragma once
// The boundary between the host and the plug-in: turns anything thrown into a status, and runs
// the action under the default floating-point state whatever the host's thread has (the host gets
// its own state back on return).
#include <new>

#include "imagelib/core/kxerr.h"
#include "imagelib/core/qnfpmode.h"

int ConvertKXErrToOFXErr(KXErr code);

template <class F>
OfxStatus QNGuardAction(F&& f) noexcept
{
    QNDefaultFPMode fpMode;
    try {
        return f();
    } catch (KXErr e) {
        if (e == kKXErrQuiet) return kOfxStatOK;
        int status = ConvertKXErrToOFXErr(e);
        // codes that map to "OK" still mean the action did not do its work
        return status == kOfxStatOK ? kOfxStatFailed : status;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}
