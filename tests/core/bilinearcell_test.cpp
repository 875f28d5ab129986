#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "imagelib/core/kxbilinearcell.h"

namespace bilinearcell_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct CellCase {
    float p;
    int n;
    int i0, i1;
    float f;
};

void ExpectCell(const KXCell<float>& c, const CellCase& e, const char* policy)
{
    EXPECT_EQ(c.i0, e.i0) << policy << " at " << e.p << " of " << e.n;
    EXPECT_EQ(c.i1, e.i1) << policy << " at " << e.p << " of " << e.n;
    EXPECT_EQ(c.f, e.f) << policy << " at " << e.p << " of " << e.n;
}

}  // namespace

// Inside, every policy truncates; the last pixel closes the last cell with weight 1.
TEST(BilinearCell, EveryPolicyClosesTheLastCellAtItsEnd)
{
    const CellCase cases[] = {
        {2.25f, 5, 2, 3, 0.25f}, {0.0f, 5, 0, 1, 0.0f},  {3.5f, 5, 3, 4, 0.5f},
        {4.0f, 5, 3, 4, 1.0f},   {4.75f, 5, 3, 4, 1.0f}, {1.0f, 2, 0, 1, 1.0f},
    };
    for (const CellCase& e : cases) {
        ExpectCell(KXCellAt<KXCellTrusted, float>(e.p, e.n), e, "trusted");
        ExpectCell(KXCellAt<KXCellIndexClamped, float>(e.p, e.n), e, "index-clamped");
        ExpectCell(KXCellAt<KXCellClamped, float>(e.p, e.n), e, "clamped");
    }
}

// Before the first pixel: the index clamp lets a position between -1 and 0 extrapolate the first
// pair, the position clamp reads pixel 0; neither reads outside the image, NaN and far positions
// included, nor past an axis of one pixel.
TEST(BilinearCell, PositionsBeforeTheFirstPixelAndNaNStayInside)
{
    const CellCase indexClamped[] = {
        {-0.5f, 5, 0, 1, -0.5f}, {-1.0f, 5, 0, 1, 0.0f}, {-1e12f, 5, 0, 1, 0.0f},
        {kNaN, 5, 0, 1, 0.0f},   {1e9f, 5, 3, 4, 1.0f}, {0.5f, 1, 0, 0, 0.0f},
        {kNaN, 1, 0, 0, 0.0f},
        // Past the 32-bit range the truncation gives its indefinite value, read as the first pair.
        {1e12f, 5, 0, 1, 0.0f},
    };
    for (const CellCase& e : indexClamped) ExpectCell(KXCellAt<KXCellIndexClamped, float>(e.p, e.n), e, "index-clamped");
    const CellCase clamped[] = {
        {-0.5f, 5, 0, 1, 0.0f}, {-1e12f, 5, 0, 1, 0.0f}, {kNaN, 5, 0, 1, 0.0f},
        {1e12f, 5, 3, 4, 1.0f}, {0.5f, 1, 0, 0, 0.0f},   {kNaN, 1, 0, 0, 0.0f},
    };
    for (const CellCase& e : clamped) ExpectCell(KXCellAt<KXCellClamped, float>(e.p, e.n), e, "clamped");
}

// The weight is formed in its own precision: a double position keeps its fraction in double, a
// float one converted exactly into long double.
TEST(BilinearCell, TheWeightIsFormedInItsPrecision)
{
    static_assert(std::is_same<decltype(KXCellAt<KXCellClamped, double>(0.0, 2).f), double>::value, "");
    const KXCell<double> d = KXCellAt<KXCellClamped, double>(1.1, 4);
    EXPECT_EQ(d.f, 1.1 - 1.0);
    const KXCell<float> r = KXCellAt<KXCellIndexClamped, float>(1.1, 4);
    EXPECT_EQ(r.f, (float)1.1 - 1.0f);
    const KXCell<long double> l = KXCellAt<KXCellIndexClamped, long double>(1.1f, 4);
    EXPECT_EQ(l.f, (long double)1.1f - 1.0L);
}

}  // namespace bilinearcell_test
