#pragma once
// The boundary between the host and the plug-in: turns anything thrown into a status.
#include <new>

#include "imagelib/core/kxerr.h"

int ConvertKXErrToOFXErr(KXErr code);

template <class F>
OfxStatus QNGuardAction(F&& f) noexcept
{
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
