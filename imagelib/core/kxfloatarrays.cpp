/*
 * Both scans compare exactly and stop early: NaN counts as different and nonzero, -0 as zero.
 */
#include "imagelib/core/kxfloatarrays.h"

int FloatArraysDiffer(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (a[i] != b[i]) return 1;
    return 0;
}

int FloatArrayAllZero(const float* a, int count)
{
    for (int i = 0; i < count; ++i)
        if (a[i] != 0.0f) return 0;
    return 1;
}
