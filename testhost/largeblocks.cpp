#include "testhost/largeblocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace testhost {

namespace {
const std::size_t kRun = std::size_t(2) << 20;  // a huge page of x86-64

std::size_t RoundedToRuns(std::size_t bytes) { return (bytes + (kRun - 1)) & ~(kRun - 1); }
}  // namespace

void* AllocZeroedBlock(std::size_t bytes)
{
    if (bytes < kLargeBlockBytes) return std::calloc(bytes ? bytes : 1, 1);
    const std::size_t length = RoundedToRuns(bytes);
    if (length < bytes || length + kRun < length) return nullptr;  // no such size
    // one run more than needed, so that the block can start on a run boundary; the rest goes back
    void* raw = mmap(nullptr, length + kRun, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + (kRun - 1)) & ~(std::uintptr_t)(kRun - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + length < start + length + kRun)
        munmap(reinterpret_cast<void*>(aligned + length), start + length + kRun - (aligned + length));
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);  // advice only: without huge pages the block still works
#endif
    return p;
}

void FreeZeroedBlock(void* p, std::size_t bytes)
{
    if (!p) return;
    if (bytes < kLargeBlockBytes)
        std::free(p);
    else
        munmap(p, RoundedToRuns(bytes));
}

}  // namespace testhost
