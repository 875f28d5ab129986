#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace histogram_test
{

namespace {

const float kNaN = std::nanf("");

// A 1-channel float image of one row.
KXImage* Values(const std::vector<float>& v, float white)
{
    KXImage* img = new KXImage((int)v.size(), 1, 1, kKXPixelFloat, 0);
    for (size_t i = 0; i < v.size(); ++i) img->RowAs<float>(0)[i] = v[i];
    img->maxValue = white;
    return img;
}

KXImage* Mask(const std::vector<uint8_t>& v)
{
    KXImage* m = new KXImage((int)v.size(), 1, 1, kKXPixelU8, 0);
    for (size_t i = 0; i < v.size(); ++i) m->Row(0)[i] = v[i];
    return m;
}

std::vector<float> Row(const KXImage* img)
{
    return std::vector<float>(img->RowAs<float>(0), img->RowAs<float>(0) + img->width);
}

}  // namespace

TEST(EqualizeHistogram, UnmaskedSpreadsTheCumulativeDistribution)
{
    CountingMemHooks hooks;
    // W = 4 and 6 bins: one bin per unit. Out-of-range values are clamped, NaN counts in bin 0.
    // Bins 3,1,1,1,2: the running sum 4,5,6,8 over 8 pixels spreads to 2, 2.5, 3, 4.
    KXImage* img = Values({0, 1, 2, 3, 4, -3, 9, kNaN}, 4.0f);
    img->EqualizeHistogram(6, nullptr);
    EXPECT_EQ(Row(img), (std::vector<float>{0, 2, 2.5f, 3, 4, 0, 4, 0}));
    delete img;

    // The caller's setting: W = 255 and 8095 bins; a constant 0 stays 0.
    KXImage* zero = new KXImage(6, 5, 1, kKXPixelFloat, 1);
    zero->maxValue = 255.0f;
    FillImage(*zero, [](int, int, int) { return 0.0f; });
    zero->EqualizeHistogram(8095, nullptr);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(zero->RowAs<float>(y)[3], 0.0f);
    delete zero;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(EqualizeHistogram, FewBinsGiveZeroAndOtherTypesAreUntouched)
{
    for (int n : {-3, 0, 1, 2}) {
        KXImage* img = Values({0, 100, 255, -7, kNaN, 1e30f}, 255.0f);
        img->EqualizeHistogram(n, nullptr);
        EXPECT_EQ(Row(img), (std::vector<float>(6, 0.0f))) << n;
        delete img;
    }
    KXImage u8(4, 1, 1, kKXPixelU8, 0);
    FillImage(u8, [](int x, int, int) { return 60.0f * x; });
    auto before = ImageBytes(u8);
    u8.EqualizeHistogram(256, nullptr);
    KXImage* mask = Mask({255, 255, 255, 255});
    u8.EqualizeHistogram(256, mask);
    EXPECT_EQ(ImageBytes(u8), before);
    delete mask;
}

TEST(EqualizeHistogram, MaskedGivesWholeNumbersAndSkipsEmptyMasks)
{
    // W = 4, 4 bins: equal weights 63.75 in bins 0..3; bin 0 is left out of the sum and the
    // divisor (255 - 63.75), so the bins become 1.33, 2.67, 4 and truncate to 1, 2, 4.
    KXImage* img = Values({0, 1, 2, 3.5f}, 4.0f);
    KXImage* full = Mask({255, 255, 255, 255});
    img->EqualizeHistogram(4, full);
    EXPECT_EQ(Row(img), (std::vector<float>{0, 1, 2, 4}));
    delete img;

    // Only masked pixels count, every pixel is remapped; out-of-range and NaN values fall in the
    // first or last bin.
    KXImage* img2 = Values({0.5f, 1, 2, 3, -9, 99, kNaN}, 4.0f);
    KXImage* some = Mask({0, 255, 255, 0, 0, 0, 0});
    img2->EqualizeHistogram(4, some);
    EXPECT_EQ(Row(img2), (std::vector<float>{0, 2, 4, 4, 0, 4, 0}));
    delete img2;

    KXImage* img3 = Values({0.5f, 1.25f, 3.75f}, 4.0f);
    KXImage* none = Mask({0, 0, 0});
    img3->EqualizeHistogram(4, none);  // no weight: unchanged, not even scaled
    EXPECT_EQ(Row(img3), (std::vector<float>{0.5f, 1.25f, 3.75f}));
    img3->EqualizeHistogram(4, full);  // mask of another size: unchanged
    EXPECT_EQ(Row(img3), (std::vector<float>{0.5f, 1.25f, 3.75f}));
    for (int n : {-5, 0}) {
        KXImage* img4 = Values({0.5f, 2, 3}, 4.0f);
        KXImage* m3 = Mask({255, 255, 255});
        img4->EqualizeHistogram(n, m3);
        EXPECT_EQ(Row(img4), (std::vector<float>{0, 0, 0})) << n;
        delete img4;
        delete m3;
    }
    delete img3;
    delete full;
    delete some;
    delete none;
}

TEST(MatchHistogram, FollowsTheReferenceDistribution)
{
    // 256 bins (c = 1): 10 and 20 against a reference of 100 and 200. The cumulative counts
    // give the map M[0..9] = 100, M[10..19] = 200, M[20..] = 255; 15.5 interpolates two 200s.
    KXImage* img = Values({10, 20, 15.5f, 10}, 255.0f);
    KXImage* ref = Values({100, 200, 100, 200}, 255.0f);
    img->MatchHistogram(ref, 256, nullptr);
    const std::vector<float> want = {200, 255, 200, 200};
    EXPECT_EQ(Row(img), want);

    // A mask of all 255 gives the result of matching without one.
    KXImage* img2 = Values({10, 20, 15.5f, 10}, 255.0f);
    KXImage* full = Mask({255, 255, 255, 255});
    img2->MatchHistogram(ref, 256, full);
    EXPECT_EQ(Row(img2), want);

    // A reference of white point 1.0 is read as 0..255 and is left exactly as it was.
    KXImage* img3 = Values({10, 20, 15.5f, 10}, 255.0f);
    KXImage* ref1 = Values({100 / 255.0f, 200 / 255.0f, 100 / 255.0f, 200 / 255.0f}, 1.0f);
    const std::vector<float> refBefore = Row(ref1);
    img3->MatchHistogram(ref1, 256, nullptr);
    EXPECT_EQ(Row(img3), want);
    EXPECT_EQ(Row(ref1), refBefore);
    for (KXImage* p : {img, ref, img2, full, img3, ref1}) delete p;

    // The reference is never scaled in place: every bit of it is as it was.
    KXImage noisy(16, 16, 1, kKXPixelFloat, 1), target(16, 16, 1, kKXPixelFloat, 0);
    FillNoise(noisy, 9);
    FillImage(target, [](int x, int y, int) { return (float)(x * 16 + y) * 0.9f; });
    noisy.maxValue = 1.0f;
    target.maxValue = 255.0f;
    const auto refBits = ImageBytes(noisy);
    target.MatchHistogram(&noisy, 256, nullptr);
    EXPECT_EQ(ImageBytes(noisy), refBits);
}

TEST(MatchHistogram, ValuesOutsideTheBinsAndBadArgumentsChangeNothing)
{
    CountingMemHooks hooks;
    KXImage* ref = Values({100, 200, 100}, 255.0f);
    struct Case {
        std::vector<float> img;
        int bins;
    } cases[] = {
        {{10, 300, 20}, 256},  // index beyond the last bin
        {{10, -5, 20}, 256},   // below the first bin
        {{10, kNaN, 20}, 256},
        {{10, 255, 20}, 100},  // 255 x 100/256 + 0.5 lands past bin 99
        {{10, 20, 30}, 1},
        {{10, 20, 30}, 0},
        {{10, 20, 30}, -4},
    };
    for (auto& c : cases) {
        KXImage* img = Values(c.img, 255.0f);
        const std::vector<float> before = Row(img);
        img->MatchHistogram(ref, c.bins, nullptr);
        std::vector<float> after = Row(img);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(after[i] == before[i] || (std::isnan(after[i]) && std::isnan(before[i]))) << c.bins;
        delete img;
    }
    KXImage* big = Values({10, 20, 30, 40}, 255.0f);  // reference smaller than this image
    big->MatchHistogram(ref, 256, nullptr);
    EXPECT_EQ(Row(big), (std::vector<float>{10, 20, 30, 40}));
    delete big;
    delete ref;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(Histogram, TableAllocationFailuresFreeEverything)
{
    ForEachAllocationFailure([] {
        KXImage img(8, 8, 1, kKXPixelFloat, 0), ref(8, 8, 1, kKXPixelFloat, 0), mask(8, 8, 1, kKXPixelU8, 0);
        img.maxValue = 255.0f;
        FillImage(img, [](int x, int y, int) { return (float)(x * 30 + y); });
        FillImage(ref, [](int x, int y, int) { return (float)(y * 30 + x); });
        FillImage(mask, [](int x, int, int) { return x * 36.0f; });
        img.EqualizeHistogram(300, nullptr);
        img.EqualizeHistogram(300, &mask);
        img.MatchHistogram(&ref, 256, &mask);
    });
}

}  // namespace histogram_test
