/*
 * Any KXErr from the caller's chain raises a flag that aborts the other bands.
 */
#include "imagelib/core/qnprogress_mp.h"

void QNIldeAndProgressMPInterruptible::ProgressIdle(float fraction)
{
    if (!onCallingThread) {
        if (abortFlag->load(std::memory_order_relaxed) != 0) throw kKXErrAborted;
        return;
    }
    // Flag already raised: return without throwing or polling the parent again.
    if (abortFlag->load(std::memory_order_relaxed) != 0) return;
    try {
        QNIdleAndProgressClass::ProgressIdle(fraction);
    } catch (KXErr e) {
        abortFlag->store(1, std::memory_order_relaxed);
        throw e;
    }
}
