/*
 * Routes the memory layer's allocations through malloc while counting them, and refuses those the
 * object's limit and mode select. The counters are atomic, so threads may allocate at once.
 */
#include "tests/support/memhooks.h"

#include <cstdlib>

#include "imagelib/core/qnmem.h"

namespace {
void* CountingAlloc(void* user, std::size_t size)
{
    CountingMemHooks* h = static_cast<CountingMemHooks*>(user);
    // Refused attempts count too: with a limit of 2 the third call fails, and OnlyThatOne lets the
    // fourth succeed.
    long n = h->attempts.fetch_add(1);
    long limit = h->failAfter.load();
    const bool fails = h->mode == CountingMemHooks::FailMode::OnlyThatOne ? n == limit : n >= limit;
    if (limit >= 0 && fails) {
        h->failures.fetch_add(1);
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (p) {
        h->allocs.fetch_add(1);
        h->bytes.fetch_add((long long)size);
    }
    return p;
}
void CountingFree(void* user, void* block)
{
    CountingMemHooks* h = static_cast<CountingMemHooks*>(user);
    if (block) h->frees.fetch_add(1);
    std::free(block);
}
}  // namespace

CountingMemHooks::CountingMemHooks(long fail, FailMode mode) : failAfter(fail), mode(mode)
{
    KXRegisterUserMemFuncs(this, CountingAlloc, CountingFree);
}

CountingMemHooks::~CountingMemHooks() { KXRegisterUserMemFuncs(nullptr, nullptr, nullptr); }
