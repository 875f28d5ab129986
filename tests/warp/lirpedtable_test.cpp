#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/warp/lirpedtable.h"
#include "tests/support/memhooks.h"

namespace lirpedtable_test
{

TEST(LirpedTable, GlobalGammaTableValues)
{
    // built at load time, before any test runs
    ASSERT_NE(gGammaTable.table, nullptr);
    EXPECT_EQ(gGammaTable.Lookup(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(gGammaTable.Lookup(255.0f), 255.0f);
    EXPECT_NEAR(gGammaTable.Lookup(16.0f), 127.62f, 0.005f);
    EXPECT_NEAR(gGammaTable.Lookup(1.0f), 63.81f, 0.005f);
    EXPECT_NEAR(gGammaTable.Lookup(128.0f), 214.64f, 0.005f);
    const float t16 = gGammaTable.table[16], t17 = gGammaTable.table[17];
    EXPECT_FLOAT_EQ(gGammaTable.Lookup(16.5f), t16 + 0.5f * (t17 - t16));
    // at and far beyond the end: the last sample
    EXPECT_FLOAT_EQ(gGammaTable.Lookup(300.0f), 255.0f);
    EXPECT_FLOAT_EQ(gGammaTable.Lookup(1e30f), 255.0f);
    EXPECT_FALSE(gGammaTable.ownsTable);
}

TEST(LirpedTable, DegreeTablesWrap)
{
    CosTableInDegrees c;
    SinTableInDegrees s;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        float cos;
        float sin;
    } cases[] = {
        {0.0f, 1.0f, 0.0f},   {360.0f, 1.0f, 0.0f}, {-360.0f, 1.0f, 0.0f}, {90.0f, 0.0f, 1.0f},
        {450.0f, 0.0f, 1.0f}, {-90.0f, 0.0f, -1.0f}, {720.0f + 180.0f, -1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(c.Lookup(k.x), k.cos, 2e-4f) << k.x;
        EXPECT_NEAR(s.Lookup(k.x), k.sin, 2e-4f) << k.x;
    }
    EXPECT_EQ(c.Lookup(450.0f), c.Lookup(90.0f));
    // huge and infinite angles end (no endless wrapping) and never read outside the samples
    EXPECT_GE(c.Lookup(1e30f), -1.0f);
    EXPECT_LE(c.Lookup(-1e30f), 1.0f);
    EXPECT_GE(s.Lookup(-1e-9f), -1.0f);
    EXPECT_TRUE(std::isnan(c.Lookup(inf)));
    EXPECT_TRUE(std::isnan(s.Lookup(-inf)));
    EXPECT_TRUE(std::isnan(s.Lookup(std::numeric_limits<float>::quiet_NaN())));
    // 360 samples over the closed interval: the last one is the value at 360 degrees
    EXPECT_FLOAT_EQ(c.table[359], std::cos(360.0f * 0.017453292f));
    EXPECT_FLOAT_EQ(c.scale, 359.0f / 360.0f);
}

float Identity(float x) { return x; }

TEST(LirpedTable, OwnershipAndBuffers)
{
    CountingMemHooks hooks;
    float buffer[4] = {-1, -1, -1, -1};
    {
        LirpedTable t(3, 0.0f, 2.0f, Identity, buffer);
        EXPECT_FALSE(t.ownsTable);
        EXPECT_EQ(buffer[2], 2.0f);
        EXPECT_EQ(buffer[3], -1.0f);  // nothing past n
    }
    EXPECT_EQ(buffer[1], 1.0f);  // left alone by the destructor
    EXPECT_EQ(hooks.Allocations(), 0);
    {
        LirpedTable t(5, 0.0f, 4.0f, Identity, nullptr);
        EXPECT_TRUE(t.ownsTable);
        EXPECT_EQ(hooks.Outstanding(), 1);
        EXPECT_FLOAT_EQ(t.Lookup(2.5f), 2.5f);
    }
    struct Square : LirpedTableFunctor {
        float operator()(float x) const override { return x * x; }
    } square;
    {
        LirpedTable t(3, 0.0f, 2.0f, square);
        EXPECT_EQ(t.table[2], 4.0f);
        EXPECT_FLOAT_EQ(t.Lookup(0.5f), 0.5f);
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(LirpedTable, LookupEnds)
{
    LirpedTable t(300, 0.0f, 2.0f, Identity, nullptr);
    EXPECT_EQ(t.LookupNearest(2.0f), t.table[299]);
    EXPECT_EQ(t.LookupNearest(1.0f), t.table[150]);
    // outside the sampled interval: ends of the table, never beyond them
    EXPECT_EQ(t.LookupNearest(50.0f), t.table[299]);
    EXPECT_EQ(t.LookupNearest(-50.0f), t.table[0]);
    EXPECT_EQ(t.LookupNearest(std::numeric_limits<float>::quiet_NaN()), t.table[0]);
    // within one step below lo the linear lookup extrapolates from the first two samples
    EXPECT_FLOAT_EQ(t.Lookup(-0.5f / t.scale), -0.5f / t.scale);
    EXPECT_EQ(t.Lookup(-100.0f), t.table[0]);
}

}  // namespace lirpedtable_test
