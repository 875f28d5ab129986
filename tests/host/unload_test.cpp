// Hosts scan their plug-in folders by loading and unloading each bundle, often many times in one
// session: every cycle must give back what the bundle took when it was loaded, the memory of the C++
// runtime linked into it included, whether or not the host sent the load and unload actions.
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <string>

#include "tests/host/hostfixture.h"
#include "tests/support/childprocess.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/allocator_interface.h>
#endif

namespace unload_test
{

using namespace testhost;

namespace {

// Bytes of heap in use. The sanitizer build's allocator is not the C library's: it counts its own.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The bundle's binary for this architecture.
std::string BinaryOf(const std::string& bundle)
{
    const std::string name = bundle.substr(bundle.rfind('/') + 1);
    return bundle + "/Contents/" + BundleArchDir() + "/" + name.substr(0, name.size() - std::string(".bundle").size());
}

// One host scan of the bundle: open it, read its plug-in record (and, with `actions`, hand it the
// host and send it the load and unload actions), close it. (The stand-in host's own Bundle keeps
// what it opens loaded, for the exit handlers of the tests that render.)
bool Cycle(const std::string& binary, bool actions)
{
    void* dl = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) return false;
    auto getPlugin = reinterpret_cast<OfxGetPluginFn>(dlsym(dl, "OfxGetPlugin"));
    OfxPlugin* plugin = getPlugin ? getPlugin(0) : nullptr;
    bool ok = plugin != nullptr;
    if (ok && actions) {
        Host host;
        host.Attach(plugin);
        ok = host.Load() == kOfxStatOK && host.Unload() == kOfxStatOK;
    }
    return dlclose(dl) == 0 && ok;
}

}  // namespace

TEST(Unload, EveryLoadAndUnloadGivesBackWhatTheBundleTook)
{
    // In a fresh process: a bundle that another test of this one holds open would never unload.
    if (!TestChildRole()) {
        EXPECT_EQ(RunThisTestAgain("cycles"), 0);
        return;
    }
#if defined(VORLANE_SHORT_TABLES)
    const int cycles = 40;  // the sanitizer and emulated builds load slowly; one lost buffer still shows
#else
    const int cycles = 300;
#endif
    // A cycle that keeps the runtime's emergency buffer for exceptions loses some 72 KB on x86-64
    // and 19 KB on i386; what the C library itself keeps of a load is a few dozen bytes.
    const std::ptrdiff_t allowedPerCycle = 256;
    for (const char* path : {VORLANE3_BUNDLE, VECTORS_BUNDLE})
        for (bool actions : {false, true}) {
            // the first cycles set up what the C library keeps for any later load
            const std::string binary = BinaryOf(path);
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle(binary, actions)) << binary;
            const std::size_t before = HeapInUse();
            bool loaded = true;
            for (int i = 0; i < cycles && loaded; ++i) loaded = Cycle(binary, actions);
            const std::ptrdiff_t perCycle = ((std::ptrdiff_t)HeapInUse() - (std::ptrdiff_t)before) / cycles;
            ASSERT_TRUE(loaded) << binary;
            // the cycles did unload it (no other reference kept it loaded)
            EXPECT_EQ(dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << binary;
            EXPECT_LE(perCycle, allowedPerCycle)
                << path << (actions ? " with" : " without") << " the load and unload actions: " << perCycle
                << " bytes kept a cycle";
        }
}

}  // namespace unload_test
