/*
 * Checks the image type itself: its memory layout, row order, wrapped buffers, compatibility tests
 * and component writes, followed by the numeric helpers for conversion. Coordinates are logical
 * throughout, so a pixel has the same x and y in a top-down and a bottom-up image although it lies
 * elsewhere in memory. Writing a component truncates and may wrap, in contrast to the rounding and
 * clamping helpers checked at the end.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "tests/support/fixtures.h"

namespace image_test
{

TEST(ImageType, AllocatedLayout)
{
    KXImage img(5, 4, 3, kKXPixelU16, 0);
    // Three 2-byte channels make 6 bytes a pixel, and five pixels make 30 bytes a row, so an image
    // that allocates its own buffer gets no row padding here.
    EXPECT_EQ(img.bytesPerPixel, 6);
    EXPECT_EQ(img.rowBytes, 30);
    EXPECT_EQ(img.maxValue, 65535.0f);
    EXPECT_EQ(img.alphaState, kKXAlphaUndetermined);
    EXPECT_EQ(img.lastRow, 3);
    EXPECT_EQ(img.lastColumn, 4);
    EXPECT_TRUE(img.ownsBuffer);
}

TEST(ImageType, BottomUpAddressing)
{
    KXImage bu(2, 4, 1, kKXPixelU8, 1);
    // Logical row 0 is the last of the four stored rows, and the step to the next logical row is
    // negative. Code that walks rows has to use rowStep, not rowBytes.
    EXPECT_EQ(bu.Row(0), bu.data + 3 * bu.rowBytes);
    EXPECT_EQ(bu.rowStep, -bu.rowBytes);
    // the same logical pixel in a top-down and a bottom-up padded image
    PaddedImage td(3, 4, 4, kKXPixelFloat, 0, 12);
    PaddedImage bt(3, 4, 4, kKXPixelFloat, 1, 12);
    SetComponentValue(*td.image, 1, 0, 2, 7.5f);
    SetComponentValue(*bt.image, 1, 0, 2, 7.5f);
    EXPECT_EQ(GetComponent(*bt.image, 1, 0, 2), 7.5f);
    // the bottom-up image stores logical row 0 in its last stored row
    const float* last = reinterpret_cast<const float*>(bt.buffer.data() + 3 * bt.image->rowBytes);
    // Pixel 1 starts after four floats, and channel 2 is two further on.
    EXPECT_EQ(last[4 + 2], 7.5f);
    EXPECT_TRUE(td.PaddingIntact());
    EXPECT_TRUE(bt.PaddingIntact());
}

TEST(ImageType, WrapAndEmpty)
{
    // Without a buffer the requested 5 x 5 is dropped and the image becomes 0 x 0, so loops over
    // its size do nothing.
    KXImage nul(nullptr, 5, 5, 4, kKXPixelU8, 0);
    EXPECT_EQ(nul.width, 0);
    EXPECT_EQ(nul.height, 0);
    KXImage other(5, 5, 4, kKXPixelU8, 0);
    EXPECT_TRUE(KXIncompatibleSize(&nul, &other));

    KXImage file("/nonexistent/file.tif", 0);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.alphaState, kKXAlphaUndetermined);

    unsigned char buf[100];
    // Two rows of 40 bytes fit into the 100-byte buffer. The image doesn't own it, which matters
    // because stack memory must not be freed.
    KXImage wrapped(buf, 3, 2, 40, 4, kKXPixelU8, 0);
    EXPECT_EQ(wrapped.rowBytes, 40);
    EXPECT_FALSE(wrapped.ownsBuffer);
}

TEST(ImageType, CompatibilityTruthTable)
{
    KXImage a(4, 4, 1, kKXPixelU8, 0), s8(4, 4, 1, kKXPixelS8, 0), b(4, 5, 1, kKXPixelU8, 0),
        c2(4, 4, 2, kKXPixelU8, 0), f1(4, 4, 1, kKXPixelFloat, 0), f2(8, 8, 1, kKXPixelFloat, 0);
    // True means incompatible. Signed and unsigned 8-bit images agree in depth but not in type or
    // format, the size plays no part in the pixel format, and a null image is incompatible in all
    // six tests.
    struct Row {
        const KXImage* x;
        const KXImage* y;
        bool size, sizeFormat, sizeChDepth, sizeType, sizeCh, pixFmt;
    } rows[] = {
        {&a, &a, false, false, false, false, false, false},
        {&a, &s8, false, true, false, true, false, true},
        {&a, &b, true, true, true, true, true, false},
        {&a, &c2, false, true, true, false, true, true},
        {&a, &f1, false, true, true, true, false, true},
        {&f1, &f2, true, true, true, true, true, false},
        {&a, nullptr, true, true, true, true, true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(KXIncompatibleSize(r.x, r.y), r.size);
        EXPECT_EQ(KXIncompatibleSizeFormat(r.x, r.y), r.sizeFormat);
        EXPECT_EQ(KXIncompatibleSizeChannelsDepth(r.x, r.y), r.sizeChDepth);
        EXPECT_EQ(KXIncompatibleSizeType(r.x, r.y), r.sizeType);
        EXPECT_EQ(KXIncompatibleSizeChannels(r.x, r.y), r.sizeCh);
        EXPECT_EQ(KXIncompatiblePixelFormat(r.x, r.y), r.pixFmt);
    }
    // The two float formats matched above; a different maxValue alone now makes them incompatible.
    f2.maxValue = 2.0f;
    EXPECT_TRUE(KXIncompatiblePixelFormat(&f1, &f2));
}

TEST(ImageType, ComponentWritersTruncateAndKeepLowBits)
{
    // Values are cut towards zero, then the low bits are kept: 300.9 gives 300 - 256 = 44 and
    // 70000 gives 70000 - 65536 = 4464. The 8-bit result of 40000 is 0, not its low byte 64,
    // because the value exceeds 16 bits signed and becomes -32768 first.
    struct Case {
        int type;
        float in;
        float out;
    } cases[] = {
        {kKXPixelU8, 0.7f, 0},         {kKXPixelU8, 300.9f, 44},     {kKXPixelU8, -1.5f, 255},
        {kKXPixelU8, 40000.0f, 0},     {kKXPixelU16, 70000.0f, 4464}, {kKXPixelU16, -1.0f, 65535},
        {kKXPixelS16, 1e9f, -32768},   {kKXPixelS16Fixed, 0.25f, 0.25f}, {kKXPixelU16Fixed, 0.25f, 0.25f},
        {kKXPixelS32, 1e12f, -2147483648.0f}, {kKXPixelFloat, 1.25f, 1.25f},
    };
    for (const Case& c : cases) {
        KXImage img(1, 1, 1, c.type, 0);
        SetComponentValue(img, 0, 0, 0, c.in);
        EXPECT_EQ(GetComponent(img, 0, 0, 0), c.out) << "type " << c.type << " value " << c.in;
    }
    KXImage u8(1, 1, 1, kKXPixelU8, 0);
    SetComponentValue(u8, 0, 0, 0, std::nanf(""));
    EXPECT_EQ(GetComponent(u8, 0, 0, 0), 0.0f);
}

TEST(Numeric, HelpersAreDefinedEverywhere)
{
    EXPECT_EQ(KXTruncInt32(std::nan("")), INT32_MIN);
    EXPECT_EQ(KXTruncInt32(3e9), INT32_MIN);
    EXPECT_EQ(KXTruncInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(KXTruncInt32(-7.9), -7);
    // Truncation comes before the range check, so 32767.9 still fits, whereas 32768 doesn't and
    // gives the minimum.
    EXPECT_EQ(KXTruncInt16(32767.9), 32767);
    EXPECT_EQ(KXTruncInt16(32768.0), INT16_MIN);
    EXPECT_EQ(KXRoundClampU8(254.6), 255);
    EXPECT_EQ(KXRoundClampU8(-3), 0);
    EXPECT_EQ(KXRoundClampU8(std::nan("")), 0);
    EXPECT_EQ(KXRoundClampU16(1e30), 65535);
    // NaN has no order, so the clamping helpers map it to their lower bound, here -1.
    EXPECT_EQ(KXClampToInt(std::nan(""), -1, 9), -1);
    EXPECT_EQ(KXClampToInt(1e300, -1, 9), 9);
    EXPECT_EQ(KXCastU8(-1.5), 255);
}

}  // namespace image_test
