#pragma once
#include <gtest/gtest.h>

#include <type_traits>

#include "imagelib/core/kxerr.h"
#include "tests/support/tables.h"

namespace memhooks_detail
{
// What one run of the operation told its caller: the code (0 when it reported nothing) and how.
struct Report {
    int code = 0;
    bool thrown = false;
};

template <class Op>
Report RunReporting(Op& op)
{
    using Result = decltype(op());
    static_assert(std::is_void<Result>::value || std::is_same<Result, int>::value || std::is_same<Result, KXErr>::value,
                  "the operation reports a failure by throwing (return nothing) or by its returned code (int)");
    Report r;
    try {
        if constexpr (std::is_void<Result>::value)
            op();
        else
            r.code = static_cast<int>(op());
    } catch (KXErr e) {
        r.code = e;
        r.thrown = true;
    }
    return r;
}

// The 32-bit run (which CI may emulate, some ten times slower) fails only some allocations of a
// long sweep: each of the first kWholeHead, then every kStride-th, and once a run meets no failure,
// each one skipped before it. The native and sanitizer runs, the latter checking every clean-up
// path's memory accesses, fail every allocation.
constexpr bool kSampledSweeps = kShortTables && sizeof(void*) == 4;
constexpr int kWholeHead = 64;
constexpr int kStride = 8;

// Runs `op` with allocation `n` failing and checks what it left and what it told; returns whether
// an allocation failed.
template <class Op>
bool RunFailingAt(Op& op, int n, KXErr expected, CountingMemHooks::FailMode mode)
{
    CountingMemHooks hooks(n, mode);
    const memhooks_detail::Report r = memhooks_detail::RunReporting(op);
    EXPECT_EQ(hooks.Outstanding(), 0) << "leak when allocation " << n << " fails";
    if (hooks.Failures() == 0) {
        EXPECT_EQ(r.code, 0) << "the run in which no allocation fails " << (r.thrown ? "throws" : "returns")
                             << " code " << r.code;
        return false;
    }
    if (r.code == 0) {
        ADD_FAILURE() << "allocation " << n << " fails and the operation "
                      << (r.thrown ? "throws the quiet stop" : "returns as if it had succeeded");
    } else {
        EXPECT_EQ(r.code, expected) << "allocation " << n << " fails: the operation "
                                    << (r.thrown ? "throws" : "returns") << " this code";
    }
    return true;
}

template <class Op>
int ForEachFailure(Op& op, int maxRuns, KXErr expected, CountingMemHooks::FailMode mode)
{
    int n = 0, lastFailed = -1;
    bool tail = false;  // taking the allocations a stride skipped before the first clean run
    while (n < maxRuns) {
        if (RunFailingAt(op, n, expected, mode)) {
            lastFailed = n;
            const int next = n + (kSampledSweeps && !tail && n >= kWholeHead ? kStride : 1);
            n = next >= maxRuns && n < maxRuns - 1 ? maxRuns - 1 : next;
        } else if (n > lastFailed + 1) {
            tail = true;
            n = lastFailed + 1;
        } else {
            return n + 1;
        }
    }
    ADD_FAILURE() << "operation still allocating after " << maxRuns << " runs";
    return maxRuns;
}
}  // namespace memhooks_detail

template <class Op>
int ForEachAllocationFailure(Op&& op, int maxRuns, KXErr expected)
{
    return memhooks_detail::ForEachFailure(op, maxRuns, expected, CountingMemHooks::FailMode::FromThenOn);
}

template <class Op>
int ForEachSingleAllocationFailure(Op&& op, int maxRuns, KXErr expected)
{
    return memhooks_detail::ForEachFailure(op, maxRuns, expected, CountingMemHooks::FailMode::OnlyThatOne);
}
