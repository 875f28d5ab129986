#include "testhost/ofxrender/exrthreads.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "testhost/ofxrender/bands.h"

#ifdef VORLANE_HAVE_EXR
#include <ImfThreading.h>
#endif

namespace ofxrender
{

#ifdef VORLANE_HAVE_EXR
namespace
{

// OpenEXR's pool of threads, left empty by the library (every chunk compressed or decompressed on
// the calling thread): sized once, before the first EXR file, unless SetExrThreads came first.
std::once_flag gExrThreadsSet;

void UseExrThreads(int threads)
{
    try {
        Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
    } catch (const std::exception&) {
        // threads that cannot be started leave the work to the calling thread
    }
}

}  // namespace

void SetExrThreadsOnce()
{
    std::call_once(gExrThreadsSet, [] { UseExrThreads(UsableCPUs()); });
}
#else
void SetExrThreadsOnce() {}
#endif

void SetExrThreads(int threads)
{
#ifdef VORLANE_HAVE_EXR
    std::call_once(gExrThreadsSet, [] {});
    UseExrThreads(threads);
#else
    (void)threads;
#endif
}

int ExrThreads()
{
#ifdef VORLANE_HAVE_EXR
    return std::max(1, Imf::globalThreadCount());
#else
    return 1;
#endif
}

}  // namespace ofxrender
