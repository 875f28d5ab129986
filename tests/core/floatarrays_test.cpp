/*
 * Checks two float array helpers that return 1 or 0 and treat a count of zero or less as an empty
 * array.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kxfloatarrays.h"

namespace floatarrays_test
{

TEST(FloatArrays, DifferAndAllZero)
{
    const float a[] = {1.0f, 0.0f, -2.5f}, b[] = {1.0f, -0.0f, -2.5f}, c[] = {1.0f, 0.0f, -2.0f};
    EXPECT_EQ(FloatArraysDiffer(a, b, 3), 0);  // 0 and -0 compare equal
    EXPECT_EQ(FloatArraysDiffer(a, c, 3), 1);
    EXPECT_EQ(FloatArraysDiffer(a, c, 2), 0);  // only the first n count
    EXPECT_EQ(FloatArraysDiffer(a, c, 0), 0);
    EXPECT_EQ(FloatArraysDiffer(a, c, -1), 0);
    const float nan[] = {NAN};
    // NaN is unequal to itself, so an array holding one differs even from itself; a byte
    // comparison would return 0 here.
    EXPECT_EQ(FloatArraysDiffer(nan, nan, 1), 1);

    const float zeros[] = {0.0f, -0.0f, 0.0f};
    EXPECT_EQ(FloatArrayAllZero(zeros, 3), 1);
    EXPECT_EQ(FloatArrayAllZero(a, 3), 0);
    EXPECT_EQ(FloatArrayAllZero(a + 1, 1), 1);
    EXPECT_EQ(FloatArrayAllZero(a, 0), 1);
    EXPECT_EQ(FloatArrayAllZero(a, -4), 1);
    EXPECT_EQ(FloatArrayAllZero(nan, 1), 0);
}

}  // namespace floatarrays_test
