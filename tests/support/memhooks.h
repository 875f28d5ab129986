#pragma once
// Counting and failing allocation hooks for the memory layer. Install one for the length of a
// test; it checks on destruction that everything taken was given back (when asked to).
#include <atomic>
#include <cstddef>

#include "imagelib/core/kxerr.h"

class CountingMemHooks {
public:
    // Which allocations fail once the count reaches `failAfter`: that one and every later one (a
    // memory that stays exhausted), or that one alone (a passing shortage: the later ones succeed,
    // so a caller that carries on after a failure meets a half-made state rather than another
    // failure).
    enum class FailMode { FromThenOn, OnlyThatOne };
    // failAfter: allocations past this many fail (returning null); -1 never fails.
    explicit CountingMemHooks(long failAfter = -1, FailMode mode = FailMode::FromThenOn);
    ~CountingMemHooks();
    CountingMemHooks(const CountingMemHooks&) = delete;
    CountingMemHooks& operator=(const CountingMemHooks&) = delete;

    long Allocations() const { return allocs.load(); }
    long long BytesAllocated() const { return bytes.load(); }  // over every allocation so far
    long Frees() const { return frees.load(); }
    long Outstanding() const { return allocs.load() - frees.load(); }
    long Failures() const { return failures.load(); }
    void FailAfter(long n) { failAfter.store(n); }

    std::atomic<long> allocs{0};
    std::atomic<long long> bytes{0};
    std::atomic<long> frees{0};
    std::atomic<long> failures{0};
    std::atomic<long> failAfter;
    std::atomic<long> attempts{0};
    const FailMode mode;
};

// Runs `op` once with allocation failing at every possible point in turn (1st, 2nd, ... call)
// until it succeeds without a failure (the 32-bit run takes only some points of a long sweep: see
// memhooks_impl.h). Each run must leave nothing outstanding, and must tell its caller what
// happened: a run that met a failed allocation reports `expected`, a run that met none reports
// nothing. An operation that skips its work and returns as if it had succeeded is caught here.
// `op` says how the operation reports:
//   - `op` returns nothing: the operation throws the KXErr;
//   - `op` returns an int (or KXErr): the operation returns the code, 0 for success (a KXErr
//     thrown, by the operation or by the set-up inside `op`, is taken as the report too).
// Returns the number of runs the whole sweep takes: one for each allocation, and the clean run.
template <class Op>
int ForEachAllocationFailure(Op&& op, int maxRuns = 200, KXErr expected = kKXErrMemory);

// The same with only the one allocation failing in each run (the later ones succeed): an
// operation that ignores a failure and carries on is then caught reporting success or a
// different code instead of the memory code.
template <class Op>
int ForEachSingleAllocationFailure(Op&& op, int maxRuns = 200, KXErr expected = kKXErrMemory);
#include "tests/support/memhooks_impl.h"
