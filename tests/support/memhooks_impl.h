#pragma once
#include <gtest/gtest.h>

#include "imagelib/core/kxerr.h"

template <class Op>
int ForEachAllocationFailure(Op&& op, int maxRuns)
{
    for (int n = 0; n < maxRuns; ++n) {
        CountingMemHooks hooks(n);
        bool failed = false;
        try {
            op();
        } catch (KXErr e) {
            failed = true;
            EXPECT_NE(e, kKXErrQuiet);
        }
        EXPECT_EQ(hooks.Outstanding(), 0) << "leak when allocation " << n << " fails";
        if (hooks.Failures() == 0) return n + 1;
        (void)failed;
    }
    ADD_FAILURE() << "operation still allocating after " << maxRuns << " runs";
    return maxRuns;
}
