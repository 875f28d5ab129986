/*
 * Rescales reports up the parent chain; aborts unwind as kKXErrAborted.
 */
#include "imagelib/core/qnprogress.h"

void QNIdleAndProgressClass::ProgressIdle(float f)
{
    current = f;
    if (interrupted) throw kKXErrAborted;
    // Parent range 0.2..0.6 turns f = 0.5 into 0.4.
    if (parent) parent->ProgressIdle(parent->rangeStart + f * (parent->rangeEnd - parent->rangeStart));
}

void OFXIdleProgress::ProgressIdle(float)
{
    if (effectSuite && effectSuite->abort && effectSuite->abort(effectInstance) != 0) throw kKXErrAborted;
}
