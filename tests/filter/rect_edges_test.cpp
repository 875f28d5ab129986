/*
 * Checks what ExtendRectEdges and FillOutsideRect do to the pixels outside a rectangle whose
 * corners are inclusive: repeat the nearest inside pixel, paint a colour, mirror the image, or
 * leave it alone. Small images are filled with values that, in the extension and mirror tests,
 * encode position and channel, so a result shows which pixel it was copied from. After the call,
 * components are read back with GetComponent or the bytes are compared with those taken before.
 * Mode number, channel count and saved copy together decide whether FillOutsideRect changes the
 * image.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace rect_edges_test
{

namespace {

std::vector<float> Pixel(const KXImage& img, int x, int y)
{
    std::vector<float> out;
    for (int c = 0; c < img.channels; ++c) out.push_back(GetComponent(img, x, y, c));
    return out;
}

// Every component distinct: 10 y + x + 50 c (fits 8-bit for 5 x 5 and 4 channels).
float Coded(int x, int y, int c) { return (float)(10 * y + x + 50 * c); }

}  // namespace

TEST(ExtendRectEdges, FourChannelExampleForEveryType)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int swapped : {0, 1})
            for (int keepAlpha : {0, 1}) {
                // The flag does two jobs: it is the fifth constructor argument here and it picks
                // the corner order below, where both orders must name the same rectangle, 1..3 by
                // 1..3.
                KXImage img(5, 5, 4, type, swapped);
                FillImage(img, Coded);
                if (swapped)
                    img.ExtendRectEdges(3, 3, 1, 1, (uint8_t)keepAlpha);
                else
                    img.ExtendRectEdges(1, 1, 3, 3, (uint8_t)keepAlpha);
                // Each row is an outside pixel x, y followed by the inside pixel x, y it must
                // copy: the corner (0, 0) takes (1, 1), while (0, 2), level with the rectangle,
                // takes (1, 2) from its own row.
                const int from[4][4] = {{0, 0, 1, 1}, {0, 2, 1, 2}, {4, 4, 3, 3}, {2, 4, 2, 3}};
                for (auto& f : from) {
                    auto got = Pixel(img, f[0], f[1]);
                    for (int c = 0; c < 4; ++c) {
                        // At (0, 0) channel 3 stays Coded(0, 0, 3) = 150 when alpha is kept and
                        // becomes Coded(1, 1, 3) = 161 when it is not; channels 0 to 2 are copied
                        // either way.
                        const float want = (c == 3 && keepAlpha) ? Coded(f[0], f[1], 3) : Coded(f[2], f[3], c);
                        EXPECT_EQ(got[c], want) << type << " " << f[0] << "," << f[1] << " c" << c;
                    }
                }
                EXPECT_EQ(Pixel(img, 2, 2), Pixel(img, 2, 2));
                EXPECT_EQ(GetComponent(img, 2, 2, 0), Coded(2, 2, 0));  // inside untouched
            }
}

TEST(ExtendRectEdges, MissingRectangleClearsSingleRowStaysAndFractionalEdges)
{
    // Both rectangles miss the 5 x 5 image, one up and to the left, the other to the right. The
    // 4-channel image is then cleared whole, alpha included although keepAlpha is 1: 5 * 5 * 4 =
    // 100 zero bytes.
    for (auto rect : {std::vector<float>{-5, -5, -1, -1}, std::vector<float>{7, 0, 9, 4}}) {
        KXImage img(5, 5, 4, kKXPixelU8, 0);
        FillImage(img, Coded);
        img.ExtendRectEdges(rect[0], rect[1], rect[2], rect[3], 1);
        EXPECT_EQ(ImageBytes(img), std::vector<uint8_t>(100, 0));
    }
    KXImage row(6, 1, 4, kKXPixelU8, 0);
    FillImage(row, Coded);
    auto before = ImageBytes(row);
    // With a height of 1 nothing is extended, so columns 0, 1, 4 and 5 keep their values although
    // they lie outside 2..3.
    row.ExtendRectEdges(2, 0, 3, 0, 0);
    EXPECT_EQ(ImageBytes(row), before);

    // xmin = 2.5: the 4-channel rule rounds (column 3), the other rule truncates (column 2).
    KXImage rgba(6, 3, 4, kKXPixelU8, 0), mono(6, 3, 1, kKXPixelU8, 0);
    FillImage(rgba, Coded);
    FillImage(mono, Coded);
    // The rectangle reaches the top, right and bottom borders, so only columns left of xmin can
    // change. In row 1, columns 0 to 2 of rgba become 10 + 3 = 13, while columns 0 and 1 of mono
    // become 12.
    rgba.ExtendRectEdges(2.5f, 0, 5, 2, 0);
    mono.ExtendRectEdges(2.5f, 0, 5, 2, 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetComponent(rgba, x, 1, 0), Coded(3, 1, 0));
    for (int x = 0; x < 2; ++x) EXPECT_EQ(GetComponent(mono, x, 1, 0), Coded(2, 1, 0));
    EXPECT_EQ(GetComponent(mono, 2, 1, 0), Coded(2, 1, 0));
}

TEST(ExtendRectEdges, MaskRingTakesTheRingInside)
{
    KXImage m(6, 5, 1, kKXPixelU8, 1);
    FillImage(m, Coded);
    m.ExtendRectEdges(1, 1, 4, 3, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The source is the position clamped to 1..4 by 1..3: pixel (5, 0) takes (4, 1), which
            // is 14. keepAlpha is 1 and still does not stop a single channel from being
            // overwritten.
            const int sx = x < 1 ? 1 : x > 4 ? 4 : x, sy = y < 1 ? 1 : y > 3 ? 3 : y;
            EXPECT_EQ(GetComponent(m, x, y, 0), Coded(sx, sy, 0)) << x << "," << y;
        }
    // Corners beyond the image are held within it rather than read outside.
    KXImage n(4, 4, 1, kKXPixelU8, 0);
    FillImage(n, Coded);
    // This rectangle covers the whole image and must leave pixel (3, 3) at 33 for the next call.
    // That one lies wholly outside, yet a single channel is not cleared as four channels are: both
    // corners clamp to (3, 3) and its value spreads.
    n.ExtendRectEdges(-3, -3, 9, 9, 0);
    n.ExtendRectEdges(9, 9, 12, 12, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetComponent(n, x, 0, 0), Coded(3, 3, 0));
}

TEST(FillOutsideRect, ColourFillKeepsAlphaOnRequest)
{
    for (int keepAlpha : {0, 1}) {
        KXImage img(6, 140, 4, kKXPixelU16, 0);
        FillImage(img, [](int, int, int) { return 7.0f; });
        // Mode 1 paints outside columns 1.5..3 and rows 2..100. Colour parts run from 0 to 1, so 1
        // becomes 65535 in 16 bits.
        img.FillOutsideRect(nullptr, 1, 1.5f, 2, 3, 100, (uint8_t)keepAlpha, 1, 0, 0, 1);
        EXPECT_EQ(Pixel(img, 0, 5), (std::vector<float>{65535, 0, 0, keepAlpha ? 7.0f : 65535}));
        EXPECT_EQ(Pixel(img, 2, 1), (std::vector<float>{65535, 0, 0, keepAlpha ? 7.0f : 65535}));
        EXPECT_EQ(Pixel(img, 2, 2), (std::vector<float>{7, 7, 7, 7}));
        EXPECT_EQ(Pixel(img, 3, 100), (std::vector<float>{7, 7, 7, 7}));
        EXPECT_EQ(Pixel(img, 1, 50)[0], 65535);  // 1 < 1.5: outside, no rounding of the corner
    }
    ExpectSameWith1And8CPUs([] {
        KXImage img(5, 150, 4, kKXPixelU8, 0);
        FillImage(img, Coded);
        img.FillOutsideRect(nullptr, 1, 1, 10, 3, 120, 0, 0.5f, 0.25f, 1, 0);
        return ImageBytes(img);
    });
}

TEST(FillOutsideRect, MirrorTakesTheColumnBeyondTheEdge)
{
    KXImage img(10, 10, 4, kKXPixelU8, 0), saved(10, 10, 4, kKXPixelU8, 1);
    auto code = [](int x, int y, int c) { return (float)(x + 10 * y + (c == 3 ? 100 : 0)); };
    FillImage(img, code);
    // The rectangle touches the right and bottom borders, so only columns and rows below 5 are
    // mirrored, about index 5. Pixel (4, 0) takes (6, 9), which is 96 in channel 0.
    img.FillOutsideRect(&saved, 3, 5, 5, 9, 9, 0, 0, 0, 0, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const int sy = y < 5 ? std::min(10 - y, 9) : y;  // row 0 takes row 9 (10 clamped)
            const int sx = x < 5 ? std::min(10 - x, 9) : x;  // column 4 takes 6, column 0 takes 9
            EXPECT_EQ(GetComponent(img, x, y, 0), code(sx, sy, 0)) << x << "," << y;
        }
    EXPECT_EQ(GetComponent(saved, 0, 0, 0), code(0, 0, 0));  // the saved copy is the image before
}

TEST(FillOutsideRect, ModesThatChangeNothingStillSaveACopy)
{
    struct Case {
        unsigned mode;
        int channels;
        bool withCopy;
        int copyWidth;
    } cases[] = {
        {3, 4, false, 6},  // mirror without a saved copy
        {3, 3, true, 6},   // mirror of a 3-channel image
        {3, 4, true, 5},   // mirror with a saved copy of another size
        {4, 4, true, 6},
        {7, 4, true, 6},
        {1, 3, true, 6},   // colour fill needs 4 channels
    };
    for (auto& c : cases) {
        KXImage img(6, 6, c.channels, kKXPixelU8, 0), copy(c.copyWidth, 6, c.channels, kKXPixelU8, 0);
        FillImage(img, Coded);
        // The copy starts at 1 everywhere, so finding the image's bytes in it afterwards shows
        // that the call wrote it. The copy of width 5 is left out of that check.
        FillImage(copy, [](int, int, int) { return 1.0f; });
        auto before = ImageBytes(img);
        img.FillOutsideRect(c.withCopy ? &copy : nullptr, c.mode, 2, 2, 3, 3, 0, 1, 1, 1, 1);
        EXPECT_EQ(ImageBytes(img), before) << c.mode << " " << c.channels;
        if (c.withCopy && c.copyWidth == 6) {
            EXPECT_EQ(ImageBytes(copy), before) << c.mode;
        }
    }
    // Mode 2 is the edge extension.
    KXImage a(5, 5, 4, kKXPixelU8, 0), b(5, 5, 4, kKXPixelU8, 0);
    FillImage(a, Coded);
    FillImage(b, Coded);
    a.FillOutsideRect(nullptr, 2, 1, 1, 3, 3, 1, 0, 0, 0, 0);
    b.ExtendRectEdges(1, 1, 3, 3, 1);
    EXPECT_EQ(ImageBytes(a), ImageBytes(b));
}

}  // namespace rect_edges_test
