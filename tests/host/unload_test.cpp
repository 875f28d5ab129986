// Hosts scan their plug-in folders by loading and unloading each bundle, often many times in one
// session: every cycle must give back what the bundle took when it was loaded, the memory of the C++
// runtime linked into it included, whether or not the host sent the load and unload actions.
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "tests/host/hostfixture.h"
#include "tests/support/childprocess.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator has handed out and not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace unload_test
{

using namespace testhost;

namespace {

// Bytes of heap in use: the blocks of malloc's arenas and those it maps on their own (any block
// over its threshold, 128 KB at first). The sanitizer build's allocator is not the C library's:
// it counts its own.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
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

// The count sees every block kept, whichever way malloc got it: here with blocks from 16 KB up
// mapped on their own, as MALLOC_MMAP_THRESHOLD_=16384 has it.
TEST(Unload, HeapInUseCountsBlocksMappedOnTheirOwn)
{
    // In a fresh process: the threshold would stay with every later test of this one.
    if (!TestChildRole()) {
        EXPECT_EQ(RunThisTestAgain("mapped"), 0);
        return;
    }
#if !defined(__SANITIZE_ADDRESS__)
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 16384), 1);
#endif
    const std::size_t before = HeapInUse();
    void* volatile kept = std::malloc(100000);
    ASSERT_NE(kept, nullptr);
    EXPECT_GE(HeapInUse(), before + 100000);
    std::free(kept);
    EXPECT_LT(HeapInUse(), before + 100000);
}

TEST(Unload, EveryLoadAndUnloadGivesBackWhatTheBundleTook)
{
    // In a fresh process: a bundle that another test of this one holds open would never unload.
    if (!TestChildRole()) {
        EXPECT_EQ(RunThisTestAgain("cycles"), 0);
        return;
    }
#if defined(VORLANE_SHORT_TABLES)
    const int blockCycles = 20;  // the sanitizer and emulated builds load slowly; one lost buffer still shows
#else
    const int blockCycles = 75;
#endif
    // A cycle that keeps the runtime's emergency buffer for exceptions loses some 72 KB on x86-64
    // and 19 KB on i386. What the C library keeps of the loads grows now and then, when one of
    // its tables doubles: the growth is measured over four blocks of cycles and the least taken,
    // since a loss of every cycle shows in every block.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator also counts what the C library keeps of each load of a bundle
    // tied to the shared C++ runtime, some 260 bytes.
    const std::ptrdiff_t allowedPerCycle = 1024;
#else
    const std::ptrdiff_t allowedPerCycle = 256;
#endif
    for (const char* path : {VORLANE3_BUNDLE, VECTORS_BUNDLE})
        for (bool actions : {false, true}) {
            const std::string binary = BinaryOf(path);
            // the first cycles set up what the C library keeps for any later load
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle(binary, actions)) << binary;
            std::ptrdiff_t perCycle = 0;
            for (int block = 0; block < 4; ++block) {
                const std::size_t before = HeapInUse();
                bool loaded = true;
                for (int i = 0; i < blockCycles && loaded; ++i) loaded = Cycle(binary, actions);
                ASSERT_TRUE(loaded) << binary;
                const std::ptrdiff_t grown = ((std::ptrdiff_t)HeapInUse() - (std::ptrdiff_t)before) / blockCycles;
                perCycle = block == 0 || grown < perCycle ? grown : perCycle;
            }
            EXPECT_LE(perCycle, allowedPerCycle)
                << binary << (actions ? " with" : " without") << " the load and unload actions: " << perCycle
                << " bytes kept a cycle";
            // the cycles did unload it (no other reference kept it loaded)
            EXPECT_EQ(dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << binary;
        }
}

}  // namespace unload_test
