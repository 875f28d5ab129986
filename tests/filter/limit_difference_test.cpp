#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace limit_difference_test
{

namespace {

KXImage* MonoFloat(const std::vector<float>& v)
{
    KXImage* img = new KXImage((int)v.size(), 1, 1, kKXPixelFloat, 0);
    for (size_t i = 0; i < v.size(); ++i) img->RowAs<float>(0)[i] = v[i];
    return img;
}

std::vector<float> Values(const KXImage& img)
{
    std::vector<float> out;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) out.push_back(GetComponent(img, x, y, c));
    return out;
}

}  // namespace

TEST(LimitDifference, MonoFloatBandWithAndWithoutMap)
{
    KXImage* ref = MonoFloat({10, 10, 10, 10, 10});
    KXImage* img = MonoFloat({30, 14, 10, 6, -20});
    img->LimitDifference(ref, nullptr, 5.0f);
    EXPECT_EQ(Values(*img), (std::vector<float>{15, 14, 10, 6, 5}));
    img->LimitDifference(ref, nullptr, 0.0f);  // amount 0 gives the reference
    EXPECT_EQ(Values(*img), Values(*ref));

    // With a map the fraction of the map's white point is squared: half of it gives a quarter.
    KXImage* img2 = MonoFloat({30, 30, 30, 30, 30});
    KXImage map(5, 1, 1, kKXPixelU8, 0);
    map.maxValue = 200.0f;
    const uint8_t bytes[5] = {0, 100, 200, 50, 200};
    for (int x = 0; x < 5; ++x) map.Row(0)[x] = bytes[x];
    img2->LimitDifference(ref, &map, 8.0f);
    EXPECT_EQ(Values(*img2), (std::vector<float>{10, 12, 18, 10.5f, 18}));

    // Masked: a zero mask byte keeps the pixel whatever its difference.
    KXImage* img3 = MonoFloat({30, 30, -30, -30, 30});
    KXImage mask(5, 1, 1, kKXPixelU8, 0);
    const uint8_t mb[5] = {0, 1, 0, 255, 9};
    for (int x = 0; x < 5; ++x) mask.Row(0)[x] = mb[x];
    img3->LimitDifferenceMasked(ref, nullptr, &mask, 5.0f);
    EXPECT_EQ(Values(*img3), (std::vector<float>{30, 15, -30, 5, 15}));
    img3->LimitDifferenceMasked(ref, nullptr, nullptr, 0.0f);  // no mask: nothing
    EXPECT_EQ(Values(*img3), (std::vector<float>{30, 15, -30, 5, 15}));

    // Refusals: another size or format of the reference, map or this image changes nothing.
    KXImage* shortRef = MonoFloat({0, 0});
    KXImage smallMap(2, 1, 1, kKXPixelU8, 0);
    img3->LimitDifference(shortRef, nullptr, 0.0f);
    img3->LimitDifference(ref, &smallMap, 0.0f);
    EXPECT_EQ(Values(*img3), (std::vector<float>{30, 15, -30, 5, 15}));
    for (KXImage* p : {ref, img, img2, img3, shortRef}) delete p;
}

TEST(LimitDifference, BandsDoNotChangeTheResult)
{
    ExpectSameWith1And8CPUs([] {
        KXImage img(9, 150, 1, kKXPixelFloat, 1), ref(9, 150, 1, kKXPixelFloat, 0), map(9, 150, 1, kKXPixelU8, 1);
        FillNoise(img, 1);
        FillNoise(ref, 2);
        FillNoise(map, 3);
        img.LimitDifference(&ref, &map, 0.2f);
        return ImageBytes(img);
    });
}

TEST(LimitDifferenceColor, ExamplesForEveryPixelType)
{
    // this 200 / reference 100 / amount 50 gives 150; this 20 gives 50; alpha is kept.
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage img(2, 1, 4, type, 0), ref(2, 1, 4, type, 1);
        FillImage(img, [](int x, int, int c) { return c == 3 ? 7.0f : x == 0 ? 200.0f : 20.0f; });
        FillImage(ref, [](int, int, int c) { return c == 3 ? 90.0f : 100.0f; });
        img.LimitDifferenceColor(&ref, nullptr, 50.0f);
        EXPECT_EQ(Values(img), (std::vector<float>{150, 150, 150, 7, 50, 50, 50, 7})) << type;
        img.LimitDifferenceColor(&ref, nullptr, 0.0f);
        EXPECT_EQ(Values(img), (std::vector<float>{100, 100, 100, 7, 100, 100, 100, 7})) << type;
    }
}

TEST(LimitDifferenceColor, MapIsNotSquaredAndClampsHold)
{
    // The map fraction is m / 255, not squared: 51 gives a fifth of the amount.
    KXImage img(3, 1, 3, kKXPixelU8, 0), ref(3, 1, 3, kKXPixelU8, 0), map(3, 1, 1, kKXPixelU8, 0);
    FillImage(img, [](int, int, int) { return 250.0f; });
    FillImage(ref, [](int, int, int) { return 100.0f; });
    const uint8_t mb[3] = {0, 51, 255};
    for (int x = 0; x < 3; ++x) map.Row(0)[x] = mb[x];
    img.LimitDifferenceColor(&ref, &map, 100.0f);
    EXPECT_EQ(Values(img), (std::vector<float>{100, 100, 100, 120, 120, 120, 200, 200, 200}));

    // 8-bit: a band edge above 255 is clamped; float 1-channel with a map clamps at 0,
    // without one at the smallest normal float.
    KXImage a(1, 1, 1, kKXPixelU8, 0), ar(1, 1, 1, kKXPixelU8, 0);
    a.Row(0)[0] = 250;
    ar.Row(0)[0] = 240;
    a.LimitDifferenceColor(&ar, nullptr, 5.5f);
    EXPECT_EQ(a.Row(0)[0], 245);
    KXImage f(1, 1, 1, kKXPixelFloat, 0), fr(1, 1, 1, kKXPixelFloat, 0), fm(1, 1, 1, kKXPixelU8, 0);
    fm.Row(0)[0] = 255;
    f.RowAs<float>(0)[0] = -9.0f;
    fr.RowAs<float>(0)[0] = 1.0f;
    f.LimitDifferenceColor(&fr, &fm, 2.0f);
    EXPECT_EQ(f.RowAs<float>(0)[0], 0.0f);
    f.RowAs<float>(0)[0] = -9.0f;
    f.LimitDifferenceColor(&fr, nullptr, 2.0f);
    EXPECT_EQ(f.RowAs<float>(0)[0], 1.1754944e-38f);
}

TEST(LimitDifferenceColor, RefusedImagesStayUnchanged)
{
    auto refused = [](int ch, int refCh, int refType, int mapW) {
        KXImage img(3, 2, ch, kKXPixelU8, 0), ref(3, 2, refCh, refType, 0), map(mapW, 2, 1, kKXPixelU8, 0);
        FillNoise(img, 5);
        FillNoise(ref, 6);
        FillNoise(map, 7);
        auto before = ImageBytes(img);
        img.LimitDifferenceColor(&ref, &map, 0.0f);
        return ImageBytes(img) == before;
    };
    EXPECT_TRUE(refused(2, 2, kKXPixelU8, 3));      // 2 channels
    EXPECT_TRUE(refused(5, 5, kKXPixelU8, 3));      // 5 channels
    EXPECT_TRUE(refused(3, 3, kKXPixelU16, 3));     // other pixel type
    EXPECT_TRUE(refused(3, 3, kKXPixelU8, 2));      // map of another size
    EXPECT_TRUE(refused(4, 3, kKXPixelU8, 3));      // reference with fewer channels
    EXPECT_FALSE(refused(3, 3, kKXPixelU8, 3));
}

}  // namespace limit_difference_test
