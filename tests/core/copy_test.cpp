/*
 * Copies, converts, clears and fills image regions, and checks both the pixels that should change
 * and those that should not. Two conversions run side by side throughout: a cast that keeps the
 * number and a scaled one that keeps the brightness relative to each image's maxValue. Sizes are
 * chosen so that copies take the whole-image, row-by-row and converting paths, with padded buffers
 * to reveal stray writes. Operations expected to split into bands are compared under 1 and 8 CPUs.
 * Allocation hooks at the end check that nothing stays allocated after normal use or after a
 * failed allocation.
 */
#include <gtest/gtest.h>

#include <memory>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace copy_test
{

namespace {

// Types are 0 for 8-bit, 1 for 16-bit and 2 for float. Unlike the scaled channel copy, float
// results here wrap instead of clamping: 1.2 * 255 = 306 becomes 306 - 256 = 50, and -0.1 * 255 +
// 0.5 = -25 becomes 231. Farther out the low bits are lost as well, so 40000 cast to 8 bits is
// expected as 0, not 64.
struct ConvCase {
    int srcType, dstType;
    float value, cast, scaled;
};

// Every pairing of the working types, through both conversions.
const ConvCase kConversions[] = {
    {2, 0, 0.7f, 0, 178},          {2, 0, 300.9f, 44, 0},         {2, 0, -1.5f, 255, 130},
    {2, 0, 40000.0f, 0, 0},        {2, 0, 1.2f, 1, 50},           {2, 0, -0.1f, 0, 231},
    {2, 0, 0.5f, 0, 128},          {2, 1, 0.7f, 0, 45874},        {2, 1, 300.9f, 300, 58681},
    {2, 1, -1.5f, 65535, 32770},   {2, 1, 40000.0f, 40000, 0},    {2, 1, 1.0f, 1, 65535},
    {0, 1, 128, 128, 32896},       {0, 1, 255, 255, 65535},       {0, 2, 128, 128, 0.501960813999176f},
    {0, 2, 255, 255, 1.0f},        {1, 0, 300, 44, 1},            {1, 0, 65535, 255, 255},
    {1, 0, 256, 0, 1},             {1, 0, 128, 128, 0},           {1, 2, 40000, 40000, 0.610360860824585f},
    {1, 2, 65535, 65535, 1.0f},    {2, 2, 0.25f, 0.25f, 0.25f},   {0, 0, 200, 200, 200},
    {1, 1, 40000, 40000, 40000},
};

}  // namespace

TEST(RegionCopy, CastAndScaledConversionForEveryTypePair)
{
    for (const ConvCase& t : kConversions) {
        SCOPED_TRACE(testing::Message() << t.srcType << "->" << t.dstType << " value " << t.value);
        KXImage src(3, 2, 2, t.srcType, 0);
        FillImage(src, [&](int, int, int) { return t.value; });
        KXImage cast(3, 2, 2, t.dstType, 0), scaled(3, 2, 2, t.dstType, 0);
        // The arguments are destination position, source position, then width and height, not a
        // far corner as in the compositing calls. One pixel goes from (2, 0) to (1, 1), so
        // mixed-up coordinates would miss it.
        KXImage::CopyRegion(&cast, 1, 1, &src, 2, 0, 1, 1);
        KXImage::CopyRegionScaled(&scaled, 1, 1, &src, 2, 0, 1, 1);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(GetComponent(cast, 1, 1, c), t.cast);
            EXPECT_EQ(GetComponent(scaled, 1, 1, c), t.scaled);
        }
    }
}

TEST(RegionCopy, ScaledUsesWhitePointsEvenForOneType)
{
    KXImage src(2, 1, 1, kKXPixelU8, 0), dst(2, 1, 1, kKXPixelU8, 0);
    // The ratio is 127.5 / 255 = 0.5. So 255 gives 127.5, rounded to 128, and 3 gives 1.5, rounded
    // to 2. The scaled channel copy, by contrast, leaves 8-bit to 8-bit unscaled.
    dst.maxValue = 127.5f;
    FillImage(src, [](int x, int, int) { return x ? 3.0f : 255.0f; });
    KXImage::CopyRegionScaled(&dst, 0, 0, &src, 0, 0, 2, 1);
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 128);
    EXPECT_EQ(GetComponent(dst, 1, 0, 0), 2);
}

TEST(RegionCopy, OtherPixelTypesAreNotConverted)
{
    for (int other : {kKXPixelS16, kKXPixelDouble}) {
        KXImage a(2, 2, 1, kKXPixelU8, 0), b(2, 2, 1, other, 0);
        std::memset(a.data, 7, 4);
        // The buffer is zeroed over its full rows so that the snapshot below compares defined
        // bytes.
        std::memset(b.data, 0, (size_t)b.rowBytes * 2);
        auto before = ImageBytes(b);
        KXImage::CopyRegion(&b, 0, 0, &a, 0, 0, 2, 2);
        KXImage::CopyRegionScaled(&b, 0, 0, &a, 0, 0, 2, 2);
        EXPECT_EQ(ImageBytes(b), before);
    }
}

// Every path of both region copies: upright between row orders, padding untouched, and the
// same pixels with 1 and 8 bands.
TEST(RegionCopy, PathsKeepPictureUprightAndPaddingIntact)
{
    // The images are 9 pixels wide. A width of 9 therefore covers whole rows, while 8 leaves the
    // last column out and forces the copy to treat rows separately.
    struct PathCase {
        const char* name;
        int srcType, dstType, width;
        bool scaled;
    } cases[] = {
        {"whole image", 0, 0, 9, false},  {"row by row", 0, 0, 8, false},   {"cast", 2, 1, 9, false},
        {"scaled whole", 2, 2, 9, true},  {"scaled rows", 1, 1, 8, true},   {"scaled conv", 0, 2, 9, true},
    };
    for (const PathCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        ExpectSameWith1And8CPUs([&] {
            // Source and destination differ in row order, and both have padding after each row. A
            // plain block copy would turn the picture over or overwrite the padding.
            PaddedImage src(9, 130, 3, pc.srcType, 1, 8);
            PaddedImage dst(9, 130, 3, pc.dstType, 0, 8);
            FillImage(*src.image, [](int x, int y, int c) { return (float)((x * 7 + y * 3 + c) % 200); });
            if (pc.scaled)
                KXImage::CopyRegionScaled(dst.image, 0, 0, src.image, 0, 0, pc.width, 130);
            else
                KXImage::CopyRegion(dst.image, 0, 0, src.image, 0, 0, pc.width, 130);
            EXPECT_TRUE(dst.PaddingIntact());
            // Scaled cases expect the source times the ratio of white points, for example 1 / 255
            // from 8-bit to float; cast cases expect the number itself.
            const double e = pc.scaled ? (double)dst.image->maxValue / src.image->maxValue : 1.0;
            for (int y : {0, 64, 129})
                for (int x : {0, pc.width - 1})
                    EXPECT_NEAR(GetComponent(*dst.image, x, y, 2), GetComponent(*src.image, x, y, 2) * e, 0.5 + 1e-6);
            EXPECT_EQ(GetComponent(*dst.image, 8, 5, 0), pc.width == 9 ? GetComponent(*dst.image, 8, 5, 0) : 0.0f);
            return ImageBytes(*dst.image);
        });
    }
}

TEST(RegionCopy, ZeroSizesCopyNothing)
{
    KXImage a(4, 4, 1, kKXPixelU8, 0), b(4, 4, 1, kKXPixelU8, 0), f(4, 4, 1, kKXPixelFloat, 0);
    std::memset(a.data, 9, 16);
    std::memset(b.data, 1, 16);
    std::memset(f.data, 0, 64);
    // Zero height, zero width and a negative width are each accepted as an empty region, with and
    // without conversion.
    KXImage::CopyRegion(&b, 0, 0, &a, 0, 0, 4, 0);
    KXImage::CopyRegion(&b, 0, 0, &a, 0, 0, 0, 4);
    KXImage::CopyRegionScaled(&f, 0, 0, &a, 0, 0, 4, 0);
    KXImage::CopyRegion(&f, 0, 0, &a, 0, 0, -1, 4);
    EXPECT_EQ(ImageBytes(b), std::vector<uint8_t>(16, 1));
    EXPECT_EQ(ImageBytes(f), std::vector<uint8_t>(64, 0));
}

// Images whose channel counts differ share only their common channels; nothing is read or
// written past a pixel (exactly sized buffers make an overrun visible to the sanitizer).
TEST(RegionCopy, DifferentChannelCountsCopyCommonChannels)
{
    for (int dstType : {kKXPixelU8, kKXPixelFloat})
        for (int dstCh : {3, 4}) {
            // This pairs 4 channels into 3 and 3 into 4.
            const int srcCh = 7 - dstCh;
            KXImage src(5, 4, srcCh, kKXPixelU8, 0);
            FillImage(src, [](int x, int y, int c) { return (float)(10 * c + x + y); });
            for (int way = 0; way < 3; ++way) {
                KXImage dst(5, 4, dstCh, dstType, 0);
                FillImage(dst, [](int, int, int) { return 99.0f; });
                if (way == 0) KXCopyImage(&dst, &src);
                // The region starts at (1, 1) and is 4 by 3, so it still ends on pixel (4, 3), the
                // one checked for all three ways.
                if (way == 1) KXImage::CopyRegion(&dst, 1, 1, &src, 1, 1, 4, 3);
                if (way == 2) KXImage::CopyRegionScaled(&dst, 0, 0, &src, 0, 0, 5, 4);
                const float e = way == 2 ? dst.maxValue / 255.0f : 1.0f;
                // Pixel (4, 3) holds 20 + 4 + 3 = 27 in channel 2. The scaled way into float
                // expects 27 / 255.
                EXPECT_FLOAT_EQ(GetComponent(dst, 4, 3, 2), (20 + 7) * e);
                // The source has no fourth channel here, so the destination keeps its 99.
                if (dstCh == 4) {
                    EXPECT_EQ(GetComponent(dst, 4, 3, 3), 99.0f);
                }
            }
        }
}

TEST(CopyImage, CentredOverlap)
{
    // Each axis is centred by itself. Across, the source is narrower and starts at column (120 -
    // 100) / 2 = 10; down, it is taller and its first (50 - 40) / 2 = 5 rows are skipped. The
    // columns on either side keep their 255.
    KXImage src(100, 50, 1, kKXPixelU8, 0), dst(120, 40, 1, kKXPixelU8, 1);
    FillImage(src, [](int x, int y, int) { return (float)((x + 3 * y) % 251); });
    FillImage(dst, [](int, int, int) { return 255.0f; });
    KXImage::Clear(nullptr);
    KXCopyImage(&dst, &src);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            float want = (x >= 10 && x < 110) ? (float)((x - 10 + 3 * (y + 5)) % 251) : 255.0f;
            ASSERT_EQ(GetComponent(dst, x, y, 0), want) << x << "," << y;
        }
    // An odd difference rounds down: (101 - 100) / 2 is 0, so column 0 lands on column 0 and the
    // last source column is dropped.
    KXImage wide(101, 2, 1, kKXPixelU8, 0), narrow(100, 2, 1, kKXPixelU8, 0);
    FillImage(wide, [](int x, int, int) { return (float)x; });
    KXCopyImage(&narrow, &wide);
    EXPECT_EQ(GetComponent(narrow, 0, 0, 0), 0);
    EXPECT_EQ(GetComponent(narrow, 99, 1, 0), 99);
    // Either pointer may be null; the call then has to return quietly.
    KXCopyImage(nullptr, &wide);
    KXCopyImage(&narrow, nullptr);
}

TEST(CopyImage, CastVersusConvertFrom)
{
    KXImage u8(3, 2, 4, kKXPixelU8, 0), f(3, 2, 4, kKXPixelFloat, 0), g(3, 2, 4, kKXPixelFloat, 0);
    FillImage(u8, [](int, int, int) { return 255.0f; });
    // KXCopyImage casts, so 255 stays 255.0. ConvertFrom scales by white point, so the same byte
    // becomes 1.0.
    KXCopyImage(&f, &u8);
    g.ConvertFrom(&u8);
    EXPECT_EQ(GetComponent(f, 2, 1, 3), 255.0f);
    EXPECT_EQ(GetComponent(g, 2, 1, 3), 1.0f);

    // same layout, other white point: rescaled; equal white points: copied unchanged
    KXImage w255(3, 2, 1, kKXPixelFloat, 0), w1(3, 2, 1, kKXPixelFloat, 0);
    w255.maxValue = 255.0f;
    FillImage(w255, [](int x, int, int) { return 51.0f * x; });
    // Equal types do not skip the scaling: 102 * 1 / 255 = 0.4. Once both white points are 255 the
    // value passes through as 102.
    w1.ConvertFrom(&w255);
    EXPECT_FLOAT_EQ(GetComponent(w1, 2, 0, 0), 0.4f);
    w1.maxValue = 255.0f;
    w1.ConvertFrom(&w255);
    EXPECT_EQ(GetComponent(w1, 2, 0, 0), 102.0f);

    // a converting copy of another size is centred
    KXImage big(5, 5, 1, kKXPixelU16, 0), small(3, 3, 1, kKXPixelU8, 0);
    FillImage(small, [](int, int, int) { return 255.0f; });
    FillImage(big, [](int, int, int) { return 1.0f; });
    // The 3 by 3 image lands with a margin of (5 - 3) / 2 = 1. White becomes white, 255 * 257 =
    // 65535, and the corner outside keeps its 1.
    big.ConvertFrom(&small);
    EXPECT_EQ(GetComponent(big, 1, 1, 0), 65535);
    EXPECT_EQ(GetComponent(big, 0, 0, 0), 1);
}

TEST(ClearFill, ClearKeepsPaddingAndAcceptsEmpty)
{
    KXImage::Clear(nullptr);
    // An image may have a size but no pixel data, and Clear must cope with that as it does with a
    // null pointer.
    KXImage empty(nullptr, 4, 4, 1, kKXPixelU8, 0);
    KXImage::Clear(&empty);
    PaddedImage p(5, 140, 2, kKXPixelFloat, 1, 8);
    FillImage(*p.image, [](int, int, int) { return 3.5f; });
    ExpectSameWith1And8CPUs([&] {
        KXImage::Clear(p.image);
        return ImageBytes(*p.image);
    });
    // Two float channels take 8 bytes per pixel, and the count leaves the padding out. The padding
    // is checked on its own below.
    EXPECT_EQ(ImageBytes(*p.image), std::vector<uint8_t>(5 * 140 * 8, 0));
    EXPECT_TRUE(p.PaddingIntact());
}

TEST(ClearFill, FillPixelAndRect)
{
    PaddedImage p(6, 130, 3, kKXPixelU16, 0, 4);
    // FillPixel reads one pixel in the image's own type, so the array needs one 16-bit value per
    // channel.
    const uint16_t px[3] = {1, 500, 65535};
    ExpectSameWith1And8CPUs([&] {
        p.image->FillPixel(px);
        return ImageBytes(*p.image);
    });
    EXPECT_EQ(GetComponent(*p.image, 5, 129, 1), 500);
    EXPECT_TRUE(p.PaddingIntact());

    KXImage img(4, 3, 1, kKXPixelU8, 1);
    std::memset(img.data, 0, 12);
    const uint8_t v = 9;
    img.FillRectPixel(&v, 2, 1, 1, 2);  // x1 < x0: nothing
    EXPECT_EQ(ImageBytes(img), std::vector<uint8_t>(12, 0));
    // Both corners are included: columns 1 to 3 of rows 1 and 2, six pixels in total. Row 0 and
    // column 0 stay 0.
    img.FillRectPixel(&v, 1, 1, 3, 2);
    EXPECT_EQ(ImageBytes(img), (std::vector<uint8_t>{0, 0, 0, 0, 0, 9, 9, 9, 0, 9, 9, 9}));
}

TEST(ClearFill, CopyImagePartFrom)
{
    KXImage src(4, 4, 3, kKXPixelU8, 0), dst(4, 4, 3, kKXPixelU8, 1), four(4, 4, 4, kKXPixelU8, 0);
    FillImage(src, [](int x, int y, int c) { return (float)(x + 4 * y + 16 * c); });
    FillImage(four, [](int, int, int) { return 0.0f; });
    FillImage(dst, [](int, int, int) { return 0.0f; });
    {
        StderrCapture err;
        // A different channel count is refused here with a message, whereas CopyRegion would copy
        // the common channels.
        four.CopyImagePartFrom(0, 0, &src, 0, 0, 3, 3);
        EXPECT_EQ(err.Text(), "CopyImagePartFrom: incompatible images!\n");
    }
    EXPECT_EQ(ImageBytes(four), std::vector<uint8_t>(64, 0));
    // The source corners (1, 2) and (2, 3) are both included, giving a 2 by 2 block placed at (0,
    // 1).
    dst.CopyImagePartFrom(0, 1, &src, 1, 2, 2, 3);
    int copied = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) copied += GetComponent(dst, x, y, 2) != 0;
    EXPECT_EQ(copied, 4);
    EXPECT_EQ(GetComponent(dst, 1, 2, 1), 2 + 4 * 3 + 16);  // source (2, 3)
    dst.WriteFile("/nonexistent/never-written", 0);
}

TEST(ClearFill, FillRGBA)
{
    // 8-bit results are rounded and wrap: 0.5 gives 128, 1.2 gives 306 - 256 = 50, and -0.01 gives
    // -2, stored as 254. 16-bit results drop the fraction, so 0.5 gives 32767. The -1 is a filler
    // for the one-channel case, which has no second channel to check.
    struct Case {
        int type, channels;
        float c0;
        float want0, want1;
    } cases[] = {
        {kKXPixelU8, 4, 0.5f, 128, 255},    {kKXPixelU16, 4, 0.5f, 32767, 65535}, {kKXPixelFloat, 4, 0.5f, 0.5f, 1},
        {kKXPixelU8, 2, 1.2f, 50, 255},     {kKXPixelU8, 1, -0.01f, 254, -1},     {kKXPixelU16, 3, 1.0f, 65535, 65535},
    };
    for (const Case& t : cases) {
        KXImage img(3, 2, t.channels, t.type, 0);
        FillImage(img, [](int, int, int) { return 7.0f; });
        img.FillRGBA(t.c0, 1.0f, 0.25f, 0.75f);
        EXPECT_EQ(GetComponent(img, 2, 1, 0), t.want0);
        if (t.channels > 1) {
            EXPECT_EQ(GetComponent(img, 0, 0, 1), t.want1);
        }
    }
    // Five channels or a signed 16-bit type are left unfilled, without an error.
    for (auto [type, ch] : {std::pair<int, int>{kKXPixelU8, 5}, {kKXPixelS16, 4}}) {
        KXImage img(2, 2, ch, type, 0);
        FillImage(img, [](int, int, int) { return 7.0f; });
        auto before = ImageBytes(img);
        img.FillRGBA(1, 1, 1, 1);
        EXPECT_EQ(ImageBytes(img), before);
    }
}

TEST(CopyImage, NoLeaks)
{
    // The hooks must be in place before the first allocation, so that both images are counted on
    // the way in and out.
    CountingMemHooks hooks;
    KXImage* a = QN_NEW KXImage(7, 5, 4, kKXPixelU8, 0);
    KXImage* b = QN_NEW KXImage(9, 3, 4, kKXPixelFloat, 1);
    FillNoise(*a, 3);
    KXCopyImage(b, a);
    b->ConvertFrom(a);
    delete a;
    delete b;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(RegionCopy, WholeAndRowByRowPathsAgree)
{
    KXImage src(40, 150, 4, kKXPixelU8, 1), whole(40, 150, 4, kKXPixelU8, 0), rows(40, 150, 4, kKXPixelU8, 0);
    FillNoise(src, 9);
    // The narrower copy never writes column 39, so its zero must be set here for the last check to
    // mean anything.
    std::memset(rows.data, 0, (size_t)rows.rowBytes * 150);
    ScopedCPUs cpus(8);
    KXImage::CopyRegion(&whole, 0, 0, &src, 0, 0, 40, 150);  // bands
    KXImage::CopyRegion(&rows, 0, 0, &src, 0, 0, 39, 150);   // one row at a time
    for (int y = 0; y < 150; ++y)
        ASSERT_EQ(std::memcmp(whole.Row(y), rows.Row(y), 39 * 4), 0) << y;
    EXPECT_EQ(GetComponent(rows, 39, 7, 2), 0);
}

TEST(RegionCopy, NothingLeaksOnAnyPath)
{
    // the copies allocate nothing of their own; the images they are given are all there is
    int runs = ForEachAllocationFailure([] {
        KXImage* a = QN_NEW KXImage(9, 20, 3, kKXPixelU8, 1);
        // Each image gets its owner before the next allocation, so an exception thrown later still
        // frees it.
        std::unique_ptr<KXImage> ga(a);
        KXImage* b = QN_NEW KXImage(7, 21, 3, kKXPixelFloat, 0);
        std::unique_ptr<KXImage> gb(b);
        FillNoise(*a, 1);
        KXCopyImage(b, a);
        b->ConvertFrom(a);
        KXImage::CopyRegionScaled(b, 0, 0, a, 0, 0, 7, 20);
        // NewLuma8 can hand back null instead of throwing. The null is turned into the memory
        // error so that this failure also leaves the lambda as an exception.
        std::unique_ptr<KXImage> luma(a->NewLuma8(0));
        if (!luma) throw kKXErrMemory;
    });
    // The lower bound guards against a loop that ends early and tries hardly any failure points.
    EXPECT_GE(runs, 5);
}

}  // namespace copy_test
