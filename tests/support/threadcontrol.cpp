/*
 * Puts HostMultiThread in as the thread layer's host entry while a ScopedHostThreads lives.
 * Settings, call count and band flag are file-level state, set afresh by each constructor, so only
 * one object should live at a time.
 */
#include "tests/support/threadcontrol.h"

#include <vector>

#include "imagelib/core/qnhost.h"
#include "imagelib/core/qnmp.h"

namespace {
std::atomic<int> gCalls{0};
std::atomic<bool> gMainBandDone{false};
int gStatus = 0;
bool gSerial = false;

int HostMultiThread(QNHostThreadFunction fn, unsigned count, void* arg)
{
    gCalls++;
    if (gStatus != 0) return gStatus;
    gMainBandDone.store(false);
    if (gSerial) {
        // Testing before decrementing lets the unsigned index end at 0: a count of 3 runs bands 2,
        // 1, 0.
        for (unsigned i = count; i-- > 0;) fn(i, count, arg);
        gMainBandDone.store(true);
        return 0;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back(fn, i, count, arg);
    fn(0, count, arg);
    // Set before the joins, since a started band may be waiting for it in AwaitMainBand.
    gMainBandDone.store(true);
    for (auto& t : threads) t.join();
    return 0;
}
}  // namespace

ScopedHostThreads::ScopedHostThreads(int status, bool serial)
{
    gStatus = status;
    gSerial = serial;
    gCalls = 0;
    gMainBandDone = false;
    QNSetHostIdentity("Nuke", "uk.co.thefoundry.nuke.test");
    gQNHostMultiThread = HostMultiThread;
    QNMP_StopAllThreads();
}

ScopedHostThreads::~ScopedHostThreads()
{
    QNSetHostIdentity(nullptr, nullptr);
    gQNHostMultiThread = nullptr;
    gSerial = false;
}

int ScopedHostThreads::Calls() { return gCalls.load(); }

bool ScopedHostThreads::MainBandDone() { return gMainBandDone.load(); }

bool ScopedHostThreads::AwaitMainBand()
{
    return AwaitCondition([] { return gMainBandDone.load(); });
}
