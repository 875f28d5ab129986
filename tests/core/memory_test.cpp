#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "tests/support/memhooks.h"

namespace memory_test
{

TEST(MemoryLayer, AllocationGoesThroughHooksAndBackToSystem)
{
    {
        CountingMemHooks hooks;
        void* p = AllocMemory(64);
        EXPECT_EQ(hooks.Allocations(), 1);
        FreeMemory(p);
        FreeMemory(nullptr);  // does nothing
        EXPECT_EQ(hooks.Frees(), 1);
    }
    // hooks cleared: the system allocator serves again
    EXPECT_EQ(gUserMallocFunc, nullptr);
    void* p = AllocMemory(16);
    ASSERT_NE(p, nullptr);
    FreeMemory(p);
}

TEST(MemoryLayer, FailingHookThrowsOutOfMemory)
{
    CountingMemHooks hooks(0);
    EXPECT_EQ(MALLOC(10), nullptr);
    try {
        AllocMemory(10);
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrMemory);
    }
}

TEST(MemoryLayer, ReallocKeepsBytesAndOldBlockOnFailure)
{
    CountingMemHooks hooks;
    char* p = static_cast<char*>(AllocOrReallocMemory(nullptr, 4, 99));
    std::memcpy(p, "abcd", 4);
    char* q = static_cast<char*>(AllocOrReallocMemory(p, 8, 4));
    EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
    char* r = static_cast<char*>(AllocOrReallocMemory(q, 2, 8));
    EXPECT_EQ(std::memcmp(r, "ab", 2), 0);
    hooks.FailAfter(hooks.attempts.load());
    try {
        AllocOrReallocMemory(r, 100, 2);
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrMemory);
    }
    EXPECT_EQ(std::memcmp(r, "ab", 2), 0);  // still ours and unchanged
    FreeMemory(r);
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(MemoryLayer, ImageAllocationFailureThrowModes)
{
    CountingMemHooks hooks(0);
    try {
        KXImage img(10, 10, 4, kKXPixelU8, 0);
        FAIL();
    } catch (KXErr e) {
        EXPECT_EQ(e, kKXErrMemory);
    }
    KXImage quiet(0, 10, 10, 4, kKXPixelU8, 0);
    EXPECT_EQ(quiet.error, kKXErrMemory);
    EXPECT_EQ(quiet.data, nullptr);
    EXPECT_EQ(quiet.ownsBuffer, 0);
}

TEST(MemoryLayer, LibraryObjectsLiveInLayerMemory)
{
    CountingMemHooks hooks;
    KXImage* img = QN_NEW KXImage(3, 3, 1, kKXPixelU8, 0);
    EXPECT_EQ(hooks.Allocations(), 2);  // the object and its pixels
    delete img;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

// Stand-ins for operations, each taking two blocks: one that reports every failed allocation
// the way it says (thrown or returned), and ones that get it wrong in each way a caller would
// not see. The helper passes the first and fails each of the others.
void ThrowsOnFailure()
{
    void* a = AllocMemory(8);
    void* b = MALLOC(8);
    FreeMemory(a);
    if (!b) throw kKXErrMemory;
    FreeMemory(b);
}
int ReturnsOnFailure(int first, int second)
{
    void* a = MALLOC(8);
    void* b = a ? MALLOC(8) : nullptr;
    FreeMemory(a);
    FreeMemory(b);
    return a && b ? 0 : a ? second : first;
}
void SwallowsSecondFailure()
{
    void* a = AllocMemory(8);
    void* b = MALLOC(8);
    FreeMemory(a);
    FreeMemory(b);  // no block: the work is skipped, and nobody is told
}
// Takes 150 blocks one after another; the failure of the last one is swallowed unless asked.
void TakesInTurn(bool reportsLast)
{
    void* blocks[150];
    int taken = 0;
    for (; taken < 150; ++taken) {
        blocks[taken] = MALLOC(8);
        if (!blocks[taken]) break;
    }
    for (int i = 0; i < taken; ++i) FreeMemory(blocks[i]);
    if (taken < 149 || (taken == 149 && reportsLast)) throw kKXErrMemory;
}

TEST(MemoryLayer, AllocationFailureHelperNeedsEveryFailureReported)
{
    EXPECT_EQ(ForEachAllocationFailure([] { ThrowsOnFailure(); }), 3);
    EXPECT_EQ(ForEachAllocationFailure([] { return ReturnsOnFailure(kKXErrMemory, kKXErrMemory); }), 3);
    EXPECT_EQ(ForEachAllocationFailure([] { return ReturnsOnFailure(kKXErrFile, kKXErrFile); }, 200, kKXErrFile), 3);
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] { SwallowsSecondFailure(); }),
                            "allocation 1 fails and the operation returns as if it had succeeded");
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] { return ReturnsOnFailure(kKXErrMemory, 0); }),
                            "allocation 1 fails and the operation returns as if it had succeeded");
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] { return ReturnsOnFailure(kKXErrMemory, kKXErrInput); }),
                            "allocation 1 fails: the operation returns this code");
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] {
                                const int r = ReturnsOnFailure(kKXErrMemory, 100);
                                if (r == 100) throw kKXErrQuiet;
                                KXThrowIfError(r);
                            }),
                            "allocation 1 fails and the operation throws the quiet stop");
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] {
                                ThrowsOnFailure();
                                throw kKXErrInput;
                            }),
                            "the run in which no allocation fails throws code 5");
}

// A long sweep, of which the 32-bit run fails only some allocations, still fails the last one
// and counts every one.
TEST(MemoryLayer, AllocationFailureHelperTakesTheEndOfALongSweep)
{
    EXPECT_EQ(ForEachAllocationFailure([] { TakesInTurn(true); }), 151);
    EXPECT_NONFATAL_FAILURE(ForEachAllocationFailure([] { TakesInTurn(false); }),
                            "allocation 149 fails and the operation returns as if it had succeeded");
}

}  // namespace memory_test
