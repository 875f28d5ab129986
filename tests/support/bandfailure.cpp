#include "tests/support/bandfailure.h"

#include "imagelib/core/qnhost.h"
#include "imagelib/core/qnmp.h"

namespace {
int gBandFailureCode = 0;

// A host multithread entry that runs every band and then marks the last one as failed.
int FailingHostThreads(QNHostThreadFunction fn, unsigned count, void* arg)
{
    for (unsigned i = 0; i < count; ++i) fn(i, count, arg);
    if (count > 0) static_cast<QNMP_PoolSlot*>(arg)[count - 1].error = gBandFailureCode;
    return 0;
}
}  // namespace

ScopedBandFailure::ScopedBandFailure(int code)
{
    gBandFailureCode = code;
    QNSetHostIdentity("Nuke", "uk.co.thefoundry.nuke.test");
    gQNHostMultiThread = FailingHostThreads;
}

ScopedBandFailure::~ScopedBandFailure()
{
    QNSetHostIdentity(nullptr, nullptr);
    gQNHostMultiThread = nullptr;
}
