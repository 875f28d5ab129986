/*
 * Checks four conversions between luminance and colour in KXImage: imposing a luminance plane on a
 * source's colours, rebuilding colour from red and blue difference planes, rebuilding it from one
 * three-channel luma and chroma image, and scaling a pixel's largest and smallest channels by a
 * luma value. Small helpers set the inputs, the conversion writes the target, and components are
 * read back as floats and compared with hand-worked values. Targets are prefilled with marker
 * values, so that kept alpha and unwritten pixels show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace luma_conversions_test
{

namespace {

std::vector<float> Pixel(const KXImage& img, int x, int y)
{
    std::vector<float> out;
    for (int c = 0; c < img.channels; ++c) out.push_back(GetComponent(img, x, y, c));
    return out;
}

// The vector's length, not the image, sets how many channels are written, so it must not exceed
// the channel count.
void SetPixel(KXImage& img, int x, int y, const std::vector<float>& v)
{
    for (int c = 0; c < (int)v.size(); ++c) SetComponentValue(img, x, y, c, v[c]);
}

// The caller owns the plane and must delete it.
KXImage* Plane(int w, int h, float v)
{
    KXImage* p = new KXImage(w, h, 1, kKXPixelFloat, 0);
    FillImage(*p, [v](int, int, int) { return v; });
    return p;
}

}  // namespace

TEST(ApplyLuminance, OwnLuminanceKeepsBlackAndWhiteEnds)
{
    KXImage src(3, 130, 4, kKXPixelFloat, 1), img(3, 130, 4, kKXPixelFloat, 0);
    FillNoise(src, 4);
    KXImage* luma = Plane(3, 130, 0.0f);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 3; ++x) {
            auto p = Pixel(src, x, y);
            // The check below is for exact equality with the source, so the target must be its own
            // luminance to the last bit: weighted in double, then rounded to float once.
            luma->RowAs<float>(y)[x] = (float)(0.29 * p[0] + 0.59 * p[1] + 0.12 * p[2]);
        }
    FillImage(img, [](int, int, int) { return 0.25f; });
    img.ApplyLuminance(luma, &src);
    for (int y = 0; y < 130; y += 7) {
        auto s = Pixel(src, 1, y);
        auto d = Pixel(img, 1, y);
        EXPECT_EQ(std::vector<float>(d.begin(), d.begin() + 3), std::vector<float>(s.begin(), s.begin() + 3));
        EXPECT_EQ(d[3], 0.25f);  // alpha of this image is kept
    }
    KXImage* black = Plane(3, 130, 0.0f);
    KXImage* white = Plane(3, 130, 1.0f);
    // A target of 0 scales each colour to 0. A target at the white point W leaves (W - Y) W / (W -
    // Y) = W, whatever the source colour.
    img.ApplyLuminance(black, &src);
    EXPECT_EQ(Pixel(img, 2, 9), (std::vector<float>{0, 0, 0, 0.25f}));
    img.ApplyLuminance(white, &src);
    EXPECT_EQ(Pixel(img, 2, 9), (std::vector<float>{1, 1, 1, 0.25f}));
    ExpectSameWith1And8CPUs([&] {
        // Alpha is not written by the conversion, so the fill is what gives the compared runs the
        // same alpha bytes.
        KXImage out(3, 130, 4, kKXPixelFloat, 0);
        FillImage(out, [](int, int, int) { return 0.0f; });
        out.ApplyLuminance(luma, &src);
        return ImageBytes(out);
    });
    delete luma;
    delete black;
    delete white;
}

TEST(ApplyLuminance, IntegerTypesBlendTowardWhiteAndClamp)
{
    struct Case {
        int type;
        float W, l, lumaWhite;
        std::vector<float> src, want;
    } cases[] = {
        // black source, positive target: grey at the target
        {kKXPixelU8, 255, 100.6f, 255, {0, 0, 0, 9}, {100, 100, 100, 0}},
        // darker target scales the colour: Y = 100, L = 50
        {kKXPixelU8, 255, 50, 255, {100, 100, 100, 9}, {50, 50, 50, 0}},
        // target above the white point is lowered to it: white
        {kKXPixelU16, 65535, 2.0f, 1.0f, {1000, 2000, 3000, 9}, {65535, 65535, 65535, 0}},
        // lighter target: (c (W - L) + (L - Y) W) / (W - Y), Y = 0.29*1000+0.59*2000+0.12*3000 = 1830
        {kKXPixelU16, 65535, 0.5f, 1.0f, {1000, 2000, 3000, 9}, {32340, 32854, 33369, 0}},
    };
    // The target is first brought to the image's scale: 0.5 of a white point of 1.0 becomes L =
    // 32767.5 in 16 bits. For c = 1000 the last case gives (1000 x 32767.5 + 30937.5 x 65535) /
    // 63705 = 32340.6, stored as 32340 because integers truncate. The source alpha of 9 must not
    // reach the target.
    for (auto& c : cases) {
        KXImage src(1, 1, 4, c.type, 0), img(1, 1, 4, c.type, 0);
        SetPixel(src, 0, 0, c.src);
        SetPixel(img, 0, 0, {0, 0, 0, 0});
        KXImage* luma = Plane(1, 1, c.l);
        luma->maxValue = c.lumaWhite;
        img.ApplyLuminance(luma, &src);
        EXPECT_EQ(Pixel(img, 0, 0), c.want) << c.type << " " << c.l;
        delete luma;
    }
}

TEST(ColorFromLumaDifferences, GreyAtTheSourceLuminanceForEveryType)
{
    struct Case {
        int type;
        float diff, diffWhite, grey;
    } cases[] = {
        {kKXPixelU8, 127.5f, 255, 100},
        {kKXPixelU16, 0.5f, 1.0f, 30000},  // t = 65535: 0.5 t = 32767.5
        {kKXPixelFloat, 0.5f, 1.0f, 0.375f},
    };
    // Each difference is half its white point, which is the neutral centre: in 16 bits 0.5 x 65535
    // - 32767.5 = 0, so red and blue equal the luminance.
    for (auto& c : cases) {
        KXImage src(2, 2, 4, c.type, 0), img(2, 2, 4, c.type, 1);
        FillImage(src, [&](int, int, int) { return c.grey; });
        FillImage(img, [](int, int, int) { return 3.0f; });
        KXImage* rd = Plane(2, 2, c.diff);
        KXImage* bd = Plane(2, 2, c.diff);
        rd->maxValue = c.diffWhite;
        img.ColorFromLumaDifferences(rd, bd, &src);
        auto p = Pixel(img, 1, 1);
        const float Y = (float)(0.29 * c.grey + 0.59 * c.grey + 0.12 * c.grey);
        if (c.type == kKXPixelFloat) {
            EXPECT_EQ(p[0], Y);
            EXPECT_EQ(p[2], Y);
            // Green is not stored but solved from the luminance, red and blue by dividing by its
            // weight of 0.59, so it is compared with a tolerance.
            EXPECT_NEAR(p[1], Y, 1e-3);
        } else {
            EXPECT_EQ(p[0], (float)(int)Y) << c.type;
            EXPECT_NEAR(p[1], Y, 1.5) << c.type;
        }
        EXPECT_EQ(p[3], 3.0f);
        delete rd;
        delete bd;
    }
}

TEST(ColorFromLumaDifferences, ClampsAndWritesOnlyTheCommonSize)
{
    KXImage src(4, 3, 3, kKXPixelFloat, 0), img(4, 3, 3, kKXPixelFloat, 0);
    FillImage(src, [](int, int, int) { return 0.5f; });
    FillImage(img, [](int, int, int) { return 9.0f; });
    KXImage* rd = Plane(2, 1, -4.0f);  // red far below 0: stored as 0
    KXImage* bd = Plane(3, 2, 0.5f);
    // Only the 2 x 1 area shared by both planes is written; row 1 stays at 9 although the blue
    // plane reaches it. Red is 0.5 - 4 - 0.5 = -4 before the clamp.
    img.ColorFromLumaDifferences(rd, bd, &src);
    EXPECT_EQ(Pixel(img, 0, 0)[0], 0.0f);
    EXPECT_EQ(Pixel(img, 1, 0)[2], 0.5f);
    EXPECT_EQ(Pixel(img, 2, 0), (std::vector<float>{9, 9, 9}));  // beyond the red difference's width
    EXPECT_EQ(Pixel(img, 0, 1), (std::vector<float>{9, 9, 9}));
    delete rd;
    delete bd;
}

TEST(ColorFromLumaChroma, CombinationsOfTargetAndSource)
{
    // 8-bit from 8-bit, centred differences: red = blue = y (y + 0.5 truncated)
    KXImage s8(1, 1, 3, kKXPixelU8, 0), d8(1, 1, 4, kKXPixelU8, 0);
    // Channel 0 holds the red difference, channel 1 the luma and channel 2 the blue difference.
    SetPixel(s8, 0, 0, {128, 77, 128});
    SetPixel(d8, 0, 0, {0, 0, 0, 44});
    d8.ColorFromLumaChroma(&s8);
    auto p = Pixel(d8, 0, 0);
    EXPECT_EQ(p[0], 77);
    EXPECT_EQ(p[2], 77);
    EXPECT_EQ(p[1], 77);  // (77 - (22.33 + 9.24)) x 1.695 = 77.004
    EXPECT_EQ(p[3], 44);

    // 16-bit from 16-bit: centred on 32767.5, k = W / Ws folded into the green factor.
    KXImage s16(1, 1, 3, kKXPixelU16, 0), d16a(1, 1, 3, kKXPixelU16, 0);
    SetPixel(s16, 0, 0, {32768, 1000, 40000});
    d16a.ColorFromLumaChroma(&s16);
    EXPECT_EQ(Pixel(d16a, 0, 0)[0], 1000);
    EXPECT_EQ(Pixel(d16a, 0, 0)[2], 8232);  // 1000 + 7232.5 truncated
    s16.maxValue = 131070.0f;                // k = 0.5
    d16a.ColorFromLumaChroma(&s16);
    EXPECT_EQ(Pixel(d16a, 0, 0)[0], 500);

    // float from float, and 16-bit from float (scaled by W, clamped to 0..W)
    KXImage sf(2, 1, 3, kKXPixelFloat, 0), df(2, 1, 3, kKXPixelFloat, 0), d16(2, 1, 3, kKXPixelU16, 0);
    SetPixel(sf, 0, 0, {0.5f, 0.25f, 0.5f});
    // Red is 0.25 + 0 - 0.5 = -0.25 and blue 0.25 + 2 - 0.5 = 1.75. The float target raises red to
    // the smallest normal float but leaves blue above 1, while the 16-bit one clamps both.
    SetPixel(sf, 1, 0, {0.0f, 0.25f, 2.0f});  // red below 0, blue above 1
    df.ColorFromLumaChroma(&sf);
    d16.ColorFromLumaChroma(&sf);
    EXPECT_EQ(Pixel(df, 0, 0)[0], 0.25f);
    EXPECT_EQ(Pixel(df, 1, 0)[0], 1.1754944e-38f);
    EXPECT_EQ(Pixel(df, 1, 0)[2], 1.75f);
    EXPECT_EQ(Pixel(d16, 0, 0)[0], 16383);  // 65535 x 0.25 truncated
    EXPECT_EQ(Pixel(d16, 1, 0)[0], 0);
    EXPECT_EQ(Pixel(d16, 1, 0)[2], 65535);

    // A float target with an integer source is left unchanged.
    FillImage(df, [](int, int, int) { return 5.0f; });
    KXImage s8b(2, 1, 3, kKXPixelU8, 0);
    df.ColorFromLumaChroma(&s8b);
    EXPECT_EQ(Pixel(df, 1, 0), (std::vector<float>{5, 5, 5}));
}

TEST(ScaleExtremesByLuma, ExtremesScaledMiddleCopiedOthersUntouched)
{
    struct Case {
        int type;
        std::vector<float> src;
        float l;
        std::vector<float> want;
    } cases[] = {
        // E = (50/200) x 255 = 63.75; l = 127.5 gives F = 2: 400 is lowered to 255
        {kKXPixelU8, {200, 100, 50}, 127.5f, {255, 100, 100}},
        {kKXPixelU8, {200, 100, 50}, 40.0f, {125, 100, 31}},  // F = 0.627..
        {kKXPixelU8, {200, 100, 50}, 1.0f, {100, 100, 25}},   // F limited to 0.5
        {kKXPixelU8, {200, 0, 50}, 127.5f, {7, 7, 7}},        // a zero channel: not written
        {kKXPixelU8, {200, 100, 50}, 0.0f, {7, 7, 7}},        // l <= 0: not written
        {kKXPixelU16, {4000, 4000, 1000}, 1e9f, {8000, 8000, 2000}},  // ties: both scaled
        {kKXPixelFloat, {0.8f, 0.4f, 0.2f}, 0.5f, {0.4f, 0.4f, 0.1f}},  // floats: halved
    };
    // F is l / E, held between 0.5 and 2, and multiplies the largest and smallest channels. For l
    // = 40 it is 40 / 63.75 = 0.627, so 200 gives 125.5 and 50 gives 31.4, both truncated. The l
    // of 1e9 shows the upper limit: 4000 becomes 8000.
    for (auto& c : cases) {
        KXImage src(1, 1, 3, c.type, 0), img(1, 1, 3, c.type, 0);
        SetPixel(src, 0, 0, c.src);
        SetPixel(img, 0, 0, {7, 7, 7});
        KXImage* luma = Plane(1, 1, c.l);
        img.ScaleExtremesByLuma(luma, &src);
        EXPECT_EQ(Pixel(img, 0, 0), c.want) << c.type << " " << c.l;
        delete luma;
    }
}

}  // namespace luma_conversions_test
