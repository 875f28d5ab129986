#pragma once
#include <gtest/gtest.h>

#include <type_traits>

#include "imagelib/core/kxerr.h"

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

template <class Op>
int ForEachFailure(Op& op, int maxRuns, KXErr expected, CountingMemHooks::FailMode mode)
{
    for (int n = 0; n < maxRuns; ++n) {
        CountingMemHooks hooks(n, mode);
        const memhooks_detail::Report r = memhooks_detail::RunReporting(op);
        EXPECT_EQ(hooks.Outstanding(), 0) << "leak when allocation " << n << " fails";
        if (hooks.Failures() == 0) {
            EXPECT_EQ(r.code, 0) << "the run in which no allocation fails " << (r.thrown ? "throws" : "returns")
                                 << " code " << r.code;
            return n + 1;
        }
        if (r.code == 0) {
            ADD_FAILURE() << "allocation " << n << " fails and the operation "
                          << (r.thrown ? "throws the quiet stop" : "returns as if it had succeeded");
        } else {
            EXPECT_EQ(r.code, expected) << "allocation " << n << " fails: the operation "
                                        << (r.thrown ? "throws" : "returns") << " this code";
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
