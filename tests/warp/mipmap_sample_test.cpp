/*
 * Samples small pyramids at chosen levels of detail and positions, and compares the results with
 * values worked out by hand or with the same pixels stored in another row order. The levels are
 * made one by one and not built from an image, so each can hold unrelated values that reveal which
 * level was read. SampleFloat, SampleUChar and SampleShort take positions from 0 to 1 across the
 * level, while SampleGeneric takes pixel positions of level 0. The level objects have to outlive
 * the pyramid that points at them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"

namespace mipmap_sample_test
{

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Levels owned by the test, handed to a pyramid over the caller's array.
struct LevelSet {
    std::vector<std::unique_ptr<KXImage>> owned;
    // Growing this vector can move its storage, so add all levels before calling Pyramid, which
    // passes a pointer into it.
    std::vector<KXImage*> array;
    KXImage* Add(int w, int h, int ch, int type, int bottomUp = 0)
    {
        owned.emplace_back(new KXImage(w, h, ch, type, bottomUp));
        array.push_back(owned.back().get());
        return array.back();
    }
    KXMipMap Pyramid() { return KXMipMap(array.data(), (int)array.size()); }
};

// A float level of w x h wrapped in the middle of a field of NaNs, so that any read outside it
// (a neighbour with weight 0 included) turns the sample into NaN.
struct NaNMoat {
    static const int kMargin = 2;
    std::vector<float> field;
    std::unique_ptr<KXImage> level;
    NaNMoat(int w, int h, int bottomUp)
    {
        // A 1x4 level sits in a field of 5x8 floats and starts at index 2 * 5 + 2 = 12. The row
        // pitch is that of the field, 20 bytes, so stepping from row to row skips the NaNs on both
        // sides.
        const int fw = w + 2 * kMargin, fh = h + 2 * kMargin;
        field.assign((size_t)fw * fh, kNaN);
        level.reset(new KXImage(&field[(size_t)kMargin * fw + kMargin], w, h, (ptrdiff_t)fw * 4, 1,
                                kKXPixelFloat, bottomUp));
        // The first pixel is 1 and not 0, so a result that was never written cannot pass for it.
        FillImage(*level, [](int x, int y, int) { return (float)(10 * y + x + 1); });
    }
};

}  // namespace

TEST(MipMapSample, LevelChoiceAndBlend)
{
    LevelSet s;
    // Each level is one flat value, so the position has no influence and only the level of detail
    // decides. At 1.25 the result is 20 + 0.25 * (40 - 20) = 25; negative and NaN values take
    // level 0, and values past the end take the last level.
    const float values[] = {10.0f, 20.0f, 40.0f};
    for (int i = 0; i < 3; ++i) FillImage(*s.Add(8 >> i, 8 >> i, 1, kKXPixelFloat), [&](int, int, int) {
        return values[i];
    });
    KXMipMap m = s.Pyramid();
    struct Case {
        float lod;
        float expect;
    } cases[] = {{-3.0f, 10.0f}, {0.0f, 10.0f}, {kNaN, 10.0f}, {0.5f, 15.0f}, {1.0f, 20.0f},
                 {1.25f, 25.0f}, {2.0f, 40.0f}, {7.5f, 40.0f}};
    for (const Case& k : cases) {
        float f = -1.0f, g = -1.0f;
        m.SampleFloat(&f, k.lod, 0.3f, 0.6f);
        m.SampleGeneric(&g, k.lod, 2.2f, 5.0f);
        EXPECT_FLOAT_EQ(f, k.expect) << k.lod;
        EXPECT_FLOAT_EQ(g, k.expect) << k.lod;
    }
    // a one-level pyramid samples level 0 for any level of detail
    KXMipMap one(s.array.data(), 1);
    // The count of 1 hides the other two levels of the same array, so 10 is the only possible
    // result.
    for (float lod : {-1.0f, 0.7f, 5.0f}) {
        uint8_t u8 = 0;
        one.SampleUChar(&u8, lod, 0.5f, 0.5f);
        EXPECT_EQ(u8, 10);
    }
}

TEST(MipMapSample, PositionsInALevel)
{
    LevelSet s8, s16, s5, s4;
    FillImage(*s8.Add(3, 2, 1, kKXPixelU8), [](int x, int y, int) { return y ? 100.0f : (float)(x == 2 ? 20 : 10 + x); });
    FillImage(*s16.Add(2, 1, 1, kKXPixelU16), [](int x, int, int) { return 1000.0f + x; });
    FillImage(*s5.Add(5, 1, 1, kKXPixelFloat), [](int x, int, int) { return (float)(x * x); });
    FillImage(*s4.Add(4, 1, 1, kKXPixelFloat), [](int x, int, int) { return (float)(x * x); });
    KXMipMap m8 = s8.Pyramid(), m16 = s16.Pyramid(), m5 = s5.Pyramid(), m4 = s4.Pyramid();
    // A position maps to u * (width - 1): in the 3-pixel row 10, 11, 20, u = 0.25 is x = 0.5 and
    // gives 10.5, and u = 0.75 is x = 1.5 and gives 15.5. Integer outputs round halves up, to 11
    // and 16, and 1000.25 goes down to 1000. Positions past 1, infinity included, use the last
    // pixel.
    struct Case {
        KXMipMap* m;
        float u, v;
        float asFloat;
        int asInt;  // 8-bit and 16-bit outputs
    } cases[] = {
        {&m8, 0.25f, 0.0f, 10.5f, 11},    {&m8, 0.75f, 0.0f, 15.5f, 16},   {&m8, 0.0f, 0.0f, 10.0f, 10},
        {&m8, 1.0f, 1.0f, 100.0f, 100},   {&m8, 1.5f, 0.0f, 20.0f, 20},    {&m8, 1.5f, 7.0f, 100.0f, 100},
        {&m8, 0.0f, 0.5f, 55.0f, 55},     {&m16, 0.5f, 0.0f, 1000.5f, 1001}, {&m16, 0.25f, 0.0f, 1000.25f, 1000},
        {&m5, 0.5f, 0.0f, 4.0f, 4},       {&m4, 0.5f, 0.0f, 2.5f, 3},
        {&m8, std::numeric_limits<float>::infinity(), 0.0f, 20.0f, 20},
    };
    for (const Case& k : cases) {
        float f = -1.0f;
        uint8_t b = 0;
        uint16_t w = 0;
        k.m->SampleFloat(&f, 0.0f, k.u, k.v);
        k.m->SampleUChar(&b, 0.0f, k.u, k.v);
        k.m->SampleShort(&w, 0.0f, k.u, k.v);
        EXPECT_FLOAT_EQ(f, k.asFloat) << k.u << "," << k.v;
        EXPECT_EQ(w, k.asInt) << k.u << "," << k.v;
        // Values around 1000 do not fit in 8 bits, so the byte result is not compared for the
        // 16-bit level.
        if (k.m != &m16) {
            EXPECT_EQ(b, k.asInt) << k.u << "," << k.v;
        }
    }
    // the generic sampler takes level-0 pixels and clamps the far edge the same way
    float g = -1.0f;
    m8.SampleGeneric(&g, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(g, 20.0f);
    // x = 9 is held at column 2 while y = 0.5 still blends the rows: (20 + 100) / 2 = 60.
    m8.SampleGeneric(&g, 0.0f, 9.0f, 0.5f);
    EXPECT_EQ(g, 60.0f);
}

TEST(MipMapSample, TwoLevelBlendIsExact)
{
    // level 0: 3x3 ramp, level 1: 2x2; at lod 0.5 each output is the mean of the two bilinear values
    LevelSet s;
    FillImage(*s.Add(3, 3, 2, kKXPixelFloat), [](int x, int y, int c) { return (float)(x + 4 * y + 100 * c); });
    FillImage(*s.Add(2, 2, 2, kKXPixelFloat), [](int x, int y, int c) { return (float)(16 * x + 32 * y + 100 * c); });
    KXMipMap m = s.Pyramid();
    float out[3] = {-1, -1, -7};
    m.SampleFloat(out, 0.5f, 0.5f, 0.25f);
    // level 0 at (1, 0.5): 1 + 2 = 3; level 1 at (0.5, 0.25): 8 + 8 = 16
    EXPECT_FLOAT_EQ(out[0], 9.5f);
    EXPECT_FLOAT_EQ(out[1], 109.5f);
    EXPECT_EQ(out[2], -7.0f);  // a 2-channel pyramid writes exactly two elements
    // the generic sampler scales level-0 pixels corner to corner into level 1
    float g[2];
    // Pixel (1, 0.5) of the 3x3 level is the same place as (0.5, 0.25) above. In level 1 it is
    // scaled by (2 - 1) / (3 - 1), which gives (0.5, 0.25) and so the same sums.
    m.SampleGeneric(g, 0.5f, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(g[0], 9.5f);
    EXPECT_FLOAT_EQ(g[1], 109.5f);
}

TEST(MipMapSample, StorageOrderDoesNotMatter)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        LevelSet top, bottom;
        std::vector<std::unique_ptr<PaddedImage>> padded;
        for (int i = 0; i < 2; ++i) {
            KXImage* t = top.Add(7 >> i, 5 >> i, 4, type);
            FillNoise(*t, 17 + i);
            padded.emplace_back(new PaddedImage(t->width, t->height, 4, type, 1, 8));
            FillImage(*padded.back()->image, [&](int x, int y, int c) { return GetComponent(*t, x, y, c); });
            // The padded image keeps ownership, so only the plain pointer goes into the array and
            // `bottom.owned` stays empty.
            bottom.array.push_back(padded.back()->image);
        }
        KXMipMap a = top.Pyramid(), b = bottom.Pyramid();
        for (float lod : {0.0f, 0.4f, 1.0f})
            for (float u : {0.0f, 0.3f, 0.77f, 1.0f})
                for (float v : {0.0f, 0.45f, 1.0f}) {
                    float fa[4], fb[4], ga[4], gb[4];
                    uint16_t sa[4], sb[4];
                    a.SampleFloat(fa, lod, u, v);
                    b.SampleFloat(fb, lod, u, v);
                    a.SampleShort(sa, lod, u, v);
                    b.SampleShort(sb, lod, u, v);
                    // Level 0 is 7x5, so the factors 6 and 4 turn the 0 to 1 positions into its
                    // pixel positions.
                    a.SampleGeneric(ga, lod, u * 6, v * 4);
                    b.SampleGeneric(gb, lod, u * 6, v * 4);
                    for (int c = 0; c < 4; ++c) {
                        // Compared exactly, without a tolerance: row order must not change even
                        // the last bit of a result.
                        EXPECT_EQ(fa[c], fb[c]);
                        EXPECT_EQ(sa[c], sb[c]);
                        EXPECT_EQ(ga[c], gb[c]);
                    }
                }
    }
}

TEST(MipMapSample, OnePixelWideOrHighLevels)
{
    for (int bottomUp : {0, 1}) {
        NaNMoat column(1, 4, bottomUp), row(4, 1, bottomUp), dot(1, 1, bottomUp);
        KXImage* c = column.level.get();
        KXImage* r = row.level.get();
        KXImage* d = dot.level.get();
        KXMipMap mc(&c, 1), mr(&r, 1), md(&d, 1);
        // `u` runs along the side that is one pixel long, where no value, not even 3, may change
        // the result or touch the NaNs.
        for (float u : {0.0f, 0.5f, 1.0f, 3.0f}) {
            float f = 0.0f, g = 0.0f;
            // The column holds 1, 11, 21, 31, so y = 0.5 * 3 = 1.5 gives (11 + 21) / 2 = 16. The
            // row holds 1, 2, 3, 4 and gives 2.5 at x = 1.5.
            mc.SampleFloat(&f, 0.0f, u, 0.5f);  // y = 1.5 down the column
            EXPECT_FLOAT_EQ(f, 16.0f) << u;
            mc.SampleGeneric(&g, 0.0f, u, 1.5f);
            EXPECT_FLOAT_EQ(g, 16.0f) << u;
            mr.SampleFloat(&f, 0.0f, 0.5f, u);  // x = 1.5 along the row
            EXPECT_FLOAT_EQ(f, 2.5f) << u;
            mr.SampleGeneric(&g, 0.0f, 1.5f, u);
            EXPECT_FLOAT_EQ(g, 2.5f) << u;
            md.SampleFloat(&f, 0.0f, u, u);
            EXPECT_EQ(f, 1.0f);
            md.SampleGeneric(&g, 2.0f, u, u);
            EXPECT_EQ(g, 1.0f);
        }
        // positions below 0 stay inside the level as well
        float f = 0.0f;
        mc.SampleFloat(&f, 0.0f, -1.0f, -1.0f);
        EXPECT_EQ(f, 1.0f);
    }
}

TEST(MipMapSample, RefusedChannelCountsAndTypes)
{
    for (int channels : {0, 5}) {
        LevelSet s;
        // The pixels are left unfilled, as the channel count is refused before they could matter.
        s.Add(4, 4, channels, kKXPixelU8);
        KXMipMap m = s.Pyramid();
        float out[8];
        for (float& o : out) o = -3.0f;
        try {
            m.SampleFloat(out, 0.0f, 0.5f, 0.5f);
            ADD_FAILURE() << "no error for " << channels << " channels";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrInput);
        }
        uint8_t b[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_THROW(m.SampleUChar(b, 0.0f, 0.5f, 0.5f), KXErr);
        // The error comes before any output is written, so the caller's buffers keep their old
        // contents.
        for (float o : out) EXPECT_EQ(o, -3.0f);
        for (uint8_t o : b) EXPECT_EQ(o, 7);
    }
    LevelSet s;
    FillImage(*s.Add(4, 4, 1, kKXPixelS8), [](int, int, int) { return 3.0f; });
    KXMipMap m = s.Pyramid();
    uint16_t w = 9;
    // Unlike a bad channel count, this pixel type raises no error: the call returns and leaves the
    // output as it was.
    m.SampleShort(&w, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ(w, 9);
    // the generic sampler reads any pixel type, and at most 10 channels
    float g = 0.0f;
    m.SampleGeneric(&g, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(g, 3.0f);
    LevelSet wide;
    // Each channel stores its own index, so the output shows where writing ends: element 9 holds 9
    // and element 10 keeps its -1.
    FillImage(*wide.Add(3, 3, 12, kKXPixelU8), [](int, int, int c) { return (float)c; });
    KXMipMap mw = wide.Pyramid();
    float out[12];
    for (float& o : out) o = -1.0f;
    mw.SampleGeneric(out, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(out[9], 9.0f);
    EXPECT_EQ(out[10], -1.0f);
}

}  // namespace mipmap_sample_test
