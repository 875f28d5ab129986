/*
 * Checks image zooming from the bottom up: filter kernels at chosen points, the weighted source
 * lists built for output pixels, then whole zooms compared by value or by bytes. A zoom goes
 * horizontally into a temporary buffer and then vertically into the destination, so some tests
 * read that buffer afterwards to pin the first pass on its own. Others fix how the scratch storage
 * is acquired, grown, reused and released, and which inputs leave the destination untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/warp/kxzoom.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace zoom_test
{

namespace {

// Values of the intermediate image the last zoom left in the storage (rows top-down).
std::vector<float> Intermediate(const KXZoomTempStorage& s, int w, int h, int ch, int type)
{
    // The view lies directly on the storage, so w must be the destination width and h the source
    // height of the last zoom, with its channel count and pixel type.
    KXImage mid(s.tempBuffer, w, h, ch, type, 0);
    std::vector<float> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) v.push_back(GetComponent(mid, x, y, c));
    return v;
}

}  // namespace

TEST(Zoom, Filters)
{
    // Many points sit where a kernel's pieces meet or end: the box takes 0.5 as inside but -0.5 as
    // outside, and sinc at 0 must give its limit 1 instead of 0/0.
    struct Case {
        KXZoomFilter f;
        float x;
        float value;
    } cases[] = {
        {KXZoomFilterHermite, 0.5f, 0.5f},       {KXZoomFilterHermite, -1.0f, 0.0f},
        {KXZoomFilterBox, 0.5f, 1.0f},           {KXZoomFilterBox, -0.5f, 0.0f},
        {KXZoomFilterTriangle, -0.25f, 0.75f},   {KXZoomFilterBell, 0.0f, 0.75f},
        {KXZoomFilterBell, 1.0f, 0.125f},        {KXZoomFilterBell, 1.5f, 0.0f},
        {KXZoomFilterBSpline, 0.0f, 2.0f / 3},   {KXZoomFilterBSpline, -1.0f, 1.0f / 6},
        {KXZoomFilterBSpline, 2.0f, 0.0f},       {KXZoomFilterBSplineTable, 0.0f, 2.0f / 3},
        {KXZoomFilterBSplineTable, 2.5f, 0.0f},  {KXZoomFilterSinc, 0.0f, 1.0f},
        {KXZoomFilterSinc, 0.5f, 0.63662f},      {KXZoomFilterLanczos3, 0.0f, 1.0f},
        {KXZoomFilterLanczos3, 1.5f, -0.13509f}, {KXZoomFilterLanczos3, 3.0f, 0.0f},
        {KXZoomFilterMitchell, 0.0f, 16.0f / 18}, {KXZoomFilterMitchell, 1.0f, 1.0f / 18},
        {KXZoomFilterMitchell, -2.0f, 0.0f},
    };
    for (const Case& k : cases) EXPECT_NEAR(k.f(k.x), k.value, 1e-5f) << k.x;
    // the table holds 300 samples over [0, 2]: a = 1 reads sample 150, the B-spline at 300/299
    EXPECT_EQ(gZoomBSplineTable.table[299], 0.0f);
    EXPECT_FLOAT_EQ(KXZoomFilterBSplineTable(1.0f), KXZoomFilterBSpline(300.0f / 299.0f));
    // (2 - 300/299)^3 / 6 is about 0.1650; the tolerance is tight enough to reject the exact
    // kernel's 1/6.
    EXPECT_NEAR(KXZoomFilterBSplineTable(-1.0f), 0.165f, 5e-4f);
}

TEST(Zoom, ContributorsWhenShrinking)
{
    KXZoomTempStorage s;
    ZoomContributorList* heads = s.AcquireListHeads(5);
    ASSERT_NE(heads, nullptr);
    EXPECT_EQ(s.AcquireListHeads(5), nullptr);  // held until released
    // Scale 0.5 stretches the support of 2 to 4 source pixels, so output pixel 0 gathers j = -4 to
    // 4, nine entries. The weights are scaled by 0.5 as well: the centre is 2/3 * 0.5 = 0.3333.
    KXZoomBuildContributors(s, heads, 10, 5, 0.5f, KXZoomFilterBSplineTable, 2.0f);
    ASSERT_EQ(heads[0].count, 9);
    // The left edge mirrors j to -j, so -4 reads sample 4 and sample 0 is not repeated.
    const int index[9] = {4, 3, 2, 1, 0, 1, 2, 3, 4};
    const float weight[9] = {0, 0.0105f, 0.0825f, 0.2391f, 0.3333f, 0.2391f, 0.0825f, 0.0105f, 0};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(heads[0].entries[k].index, index[k]);
        EXPECT_NEAR(heads[0].entries[k].weight, weight[k], 5e-5f);
    }
    // the last output pixel reflects on the right: 2n - 1 - j
    EXPECT_EQ(heads[4].entries[heads[4].count - 1].index, 2 * 10 - 1 - 12);
    // The pool counts reserved entries, not filled ones: list 0 uses 9 of its 10.
    EXPECT_EQ(s.poolUsed, 5 * 10);  // K = 2 * 4 + 2 entries per list
    s.ReleaseListHeads();
    s.ResetPool();
    EXPECT_EQ(s.poolUsed, 0);
}

TEST(Zoom, SameSizeValues)
{
    // flat images lose a little per pass: the five weights sum to about 0.99667
    struct Case {
        int type;
        float value;
        // Integer types truncate after each pass: 255 * 0.99667 = 254.15 gives 254, then 253.15
        // gives 253. 40000 goes to 39866 and then 39733, where rounding would end at 39734. Floats
        // just keep 0.99667 squared.
        float out;
    } cases[] = {{kKXPixelU8, 255, 253}, {kKXPixelU16, 40000, 39733}, {kKXPixelU16, 255, 253}, {kKXPixelFloat, 1.0f, 0.993346f}};
    for (const Case& k : cases) {
        KXImage src(6, 5, 3, k.type, 0), dst(6, 5, 3, k.type, 1);
        FillImage(src, [&](int, int, int) { return k.value; });
        KXZoom(&dst, &src, KXZoomFilterBSplineTable, 2.0f, nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_NEAR(GetComponent(dst, x, y, 2), k.out, 1e-5f) << k.type;
    }
    // a step: the intermediate row after the horizontal pass
    KXZoomTempStorage s;
    KXImage step(10, 1, 1, kKXPixelU8, 0), out(10, 1, 1, kKXPixelU8, 0);
    FillImage(step, [](int x, int, int) { return x < 5 ? 0.0f : 255.0f; });
    KXZoom(&out, &step, KXZoomFilterBSplineTable, 2.0f, &s);
    // Pixel 4 sees the step through one neighbour, 0.165 * 255 = 42.07; pixel 5 adds its own 2/3
    // and reaches 212.07; from pixel 6 on the full sum gives 254.15.
    const std::vector<float> row = {0, 0, 0, 0, 42, 212, 254, 254, 254, 254};
    EXPECT_EQ(Intermediate(s, 10, 1, 1, kKXPixelU8), row);
    // one pixel wide: only j = 0 and j = 1 (reflected onto 0) fall on the sample
    KXImage one(1, 3, 1, kKXPixelU8, 0), oneOut(1, 3, 1, kKXPixelU8, 0);
    FillImage(one, [](int, int, int) { return 255.0f; });
    KXZoom(&oneOut, &one, KXZoomFilterBSplineTable, 2.0f, &s);
    // (2/3 + 0.165) * 255 = 212.07: contributions that still fall outside after reflection are
    // dropped, and the remaining weights are not scaled up to make good for them.
    EXPECT_EQ(Intermediate(s, 1, 3, 1, kKXPixelU8), std::vector<float>(3, 212.0f));
}

TEST(Zoom, RingingIsClampedToTheTypeRange)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        const float top = type == kKXPixelU16 ? 65535.0f : 255.0f;
        for (KXZoomFilter f : {KXZoomFilterLanczos3, KXZoomFilterMitchell}) {
            KXImage src(12, 2, 1, type, 0), dst(24, 2, 1, type, 0);
            // Stripes three pixels wide give both filters, which have negative lobes, hard edges
            // to overshoot at either end of the range.
            FillImage(src, [&](int x, int, int) { return (x / 3) % 2 ? top : 0.0f; });
            // The support passed in has to fit the kernel: Lanczos3 reaches 0 at 3, Mitchell at 2.
            KXZoom(&dst, &src, f, f == KXZoomFilterLanczos3 ? 3.0f : 2.0f, nullptr);
            float lo = 1e9f, hi = -1e9f;
            for (int x = 0; x < 24; ++x) {
                lo = std::min(lo, GetComponent(dst, x, 0, 0));
                hi = std::max(hi, GetComponent(dst, x, 0, 0));
            }
            EXPECT_EQ(lo, 0.0f) << type;   // undershoot written as 0, never wrapped
            EXPECT_EQ(hi, top) << type;    // overshoot written as the top of the range
        }
    }
}

TEST(Zoom, StorageIsTheCallersAndReused)
{
    // Declared before the images, so it is destroyed after them.
    CountingMemHooks hooks;
    KXZoomTempStorage* s = QN_NEW KXZoomTempStorage();
    KXImage src(8, 6, 4, kKXPixelU8, 0), small(5, 3, 4, kKXPixelU8, 0), big(13, 11, 4, kKXPixelU8, 0);
    FillNoise(src, 5);
    small.ZoomFrom(&src, s);
    const std::vector<uint8_t> first = ImageBytes(small);
    const uint32_t temp = s->tempBufferCapacity, pool = s->poolCapacity;
    // The capacity is the intermediate image in bytes: destination width 5, source height 6, four
    // 8-bit channels. The next zoom needs 13 * 6 * 4 = 312 and must grow it.
    EXPECT_EQ(temp, 5u * 6 * 4);
    big.ZoomFrom(&src, s);
    EXPECT_GT(s->tempBufferCapacity, temp);
    EXPECT_GT(s->poolCapacity, pool);
    EXPECT_EQ(s->listHeadsInUse, 0);
    EXPECT_EQ(s->poolUsed, 0);
    EXPECT_EQ(ImageBytes(small), first);
    // the same zoom again only takes its row, column and check buffers
    KXImage again(5, 3, 4, kKXPixelU8, 0);
    // Counted from here so that the pixels of the new image stay out of the number.
    const long afterImage = hooks.Allocations();
    again.ZoomFrom(&src, s);
    EXPECT_EQ(ImageBytes(again), first);
    EXPECT_EQ(hooks.Allocations() - afterImage, 5);
    // without a storage the zoom's own scratch is gone when it returns, also when it fails
    const long outstanding = hooks.Outstanding();
    again.ZoomFrom(&src);
    EXPECT_EQ(ImageBytes(again), first);
    EXPECT_EQ(hooks.Outstanding(), outstanding);
    delete s;
    ForEachAllocationFailure([&] { again.ZoomFrom(&src); });
    // with a storage, a failure leaves it usable for the next zoom
    KXZoomTempStorage kept;
    ForEachAllocationFailure([&] {
        // A storage that starts empty makes the zoom allocate its buffers inside the callback,
        // where those allocations can be made to fail.
        KXZoomTempStorage fresh;
        big.ZoomFrom(&src, &fresh);
    });
    big.ZoomFrom(&src, &kept);
    EXPECT_EQ(kept.listHeadsInUse, 0);
}

TEST(Zoom, RowOrderAndRefusedInputs)
{
    PaddedImage src(9, 7, 2, kKXPixelU16, 1, 6);
    KXImage srcTop(9, 7, 2, kKXPixelU16, 0);
    FillNoise(srcTop, 11);
    // Copying by coordinate gives both sources the same picture although their rows are laid out
    // differently in memory.
    FillImage(*src.image, [&](int x, int y, int c) { return GetComponent(srcTop, x, y, c); });
    PaddedImage dst(4, 12, 2, kKXPixelU16, 1, 6);
    KXImage dstTop(4, 12, 2, kKXPixelU16, 0);
    KXZoom(dst.image, src.image, KXZoomFilterBSplineTable, 2.0f, nullptr);
    KXZoom(&dstTop, &srcTop, KXZoomFilterBSplineTable, 2.0f, nullptr);
    EXPECT_EQ(ImageBytes(*dst.image), ImageBytes(dstTop));
    EXPECT_TRUE(dst.PaddingIntact());

    // mismatched channel counts, empty images and other pixel types leave the destination alone
    KXImage three(4, 12, 3, kKXPixelU16, 0), s8(9, 7, 2, kKXPixelS8, 0), empty(nullptr, 3, 3, 2, kKXPixelU16, 0);
    FillImage(three, [](int, int, int) { return 7.0f; });
    const std::vector<uint8_t> before = ImageBytes(dstTop);
    KXZoom(&three, &srcTop, KXZoomFilterBSplineTable, 2.0f, nullptr);
    KXZoom(&dstTop, &s8, KXZoomFilterBSplineTable, 2.0f, nullptr);
    KXZoom(&dstTop, &empty, KXZoomFilterBSplineTable, 2.0f, nullptr);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(GetComponent(three, x, y, 2), 7.0f);
    EXPECT_EQ(ImageBytes(dstTop), before);
}

}  // namespace zoom_test
