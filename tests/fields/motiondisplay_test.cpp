// The motion-mask display, the yellow tint and the mask extractions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imagelib/fields/kxmotiondisplay.h"
#include "imagelib/pixel/kxmaskdisplay.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace motiondisplay_test
{

namespace
{

// Returns as many values as the image has channels, so one comparison covers the whole pixel,
// alpha included.
std::vector<float> Pixel(const KXImage& img, int x, int y)
{
    std::vector<float> p;
    for (int c = 0; c < img.channels; ++c) p.push_back(GetComponent(img, x, y, c));
    return p;
}

}  // namespace

TEST(MotionDisplay, YellowTintPerPixelType)
{
    // The three mask pixels are full, empty and one fifth (51 / 255), matching the marked, clear
    // and partial columns of the cases.
    KXImage mask(3, 1, 1, kKXPixelU8, 0);
    mask.Row(0)[0] = 255;
    mask.Row(0)[1] = 0;
    mask.Row(0)[2] = 51;
    struct Case {
        int type;
        float maxValue;  // 0: the type's own
        std::vector<float> marked, clear, partial;
    };
    // Red and green become the mask scaled to the image's maximum: 51 gives 51 * 257 = 13107 in 16
    // bits and 0.2 in float. Except in 16 bits, blue is half the maximum where the mask is 0 and 0
    // for any other mask value tested, even a partial one. Alpha stays 77.
    const Case cases[] = {
        {kKXPixelU8, 0, {255, 255, 0, 77}, {0, 0, 127, 77}, {51, 51, 0, 77}},
        // 16-bit keeps its blue, dimmed by 0.6: trunc(1001 x 0.6) = 600.
        {kKXPixelU16, 0, {65535, 65535, 600, 77}, {0, 0, 600, 77}, {13107, 13107, 600, 77}},
        {kKXPixelFloat, 0, {1, 1, 0, 77}, {0, 0, 0.5f, 77}, {0.2f, 0.2f, 0, 77}},
        {kKXPixelFloat, 255, {255, 255, 0, 77}, {0, 0, 127.5f, 77}, {51, 51, 0, 77}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " max " << k.maxValue);
        KXImage img(3, 1, 4, k.type, 1);
        // Must come before the tint, which scales float pixels by maxValue: with 255, half the
        // range is 127.5, where the 8-bit case truncates to 127.
        if (k.maxValue > 0) img.maxValue = k.maxValue;
        // Only the 16-bit case depends on the old blue, so it starts from 1001, a value whose
        // product with 0.6 has a fraction that shows the truncation.
        FillImage(img, [&](int, int, int c) { return c == 2 && k.type == kKXPixelU16 ? 1001.0f : 77.0f; });
        img.OverlayMaskYellow(&mask);
        EXPECT_EQ(Pixel(img, 0, 0), k.marked);
        EXPECT_EQ(Pixel(img, 1, 0), k.clear);
        EXPECT_EQ(Pixel(img, 2, 0), k.partial);
    }
    // The row functions write only their own pixel type; a mask of another size changes nothing.
    KXImage img8(3, 1, 4, kKXPixelU8, 0);
    FillImage(img8, [](int, int, int) { return 9.0f; });
    // The image is 8-bit, so the float and 16-bit functions must return without touching it;
    // writing wider pixels would run past its 12 bytes.
    OverlayMaskYellowRow_F32(&img8, mask.Row(0), 0);
    OverlayMaskYellowRow_U16(&img8, mask.Row(0), 0);
    OverlayMaskYellowRow_U8(&img8, mask.Row(0), 1);  // no row 1
    KXImage small(2, 1, 1, kKXPixelU8, 0);
    FillImage(small, [](int, int, int) { return 255.0f; });
    img8.OverlayMaskYellow(&small);
    img8.OverlayMaskYellow(nullptr);
    EXPECT_EQ(ImageBytes(img8), std::vector<uint8_t>(12, 9));
}

TEST(MotionDisplay, MaskFromFirstChannel)
{
    struct Case {
        int type;
        float maxValue;
        std::vector<float> in;
        std::vector<uint8_t> out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Conversion to the 8-bit mask truncates, unlike the field conversions, which round: 32768 /
    // 257 is just over 127.5 and gives 127, and 256 / 257 gives 0. Float 0.5 * 255 = 127.5 also
    // gives 127.
    const Case cases[] = {
        {kKXPixelU8, 0, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {kKXPixelU16, 0, {65535, 32768, 257, 256}, {255, 127, 1, 0}},
        // Float values are limited to 0..255 before the conversion; NaN gives 0.
        {kKXPixelFloat, 0, {1.0f, 0.5f, 2.0f, -1.0f}, {255, 127, 255, 0}},
        {kKXPixelFloat, 255, {100.9f, 300.0f, nan, 0.0f}, {100, 255, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        KXImage src(4, 1, 3, k.type, 0), mask(4, 1, 1, kKXPixelU8, 1);
        if (k.maxValue > 0) src.maxValue = k.maxValue;
        // The other channels hold 5, a value no expected mask contains, so reading the wrong
        // channel cannot pass.
        FillImage(src, [&](int x, int, int c) { return c == 0 ? k.in[(size_t)x] : 5.0f; });
        mask.MaskFromFirstChannel(&src);
        EXPECT_EQ(ImageBytes(mask), k.out);
        KXInvertedMaskFromFirstChannel(&mask, &src);
        std::vector<uint8_t> inverted;
        // The inverted form is 255 minus the finished mask value, so truncation happens first:
        // 127.5 becomes 127 and then 128. NaN, which gives 0, turns into 255.
        for (uint8_t v : k.out) inverted.push_back((uint8_t)(255 - v));
        EXPECT_EQ(ImageBytes(mask), inverted);
    }
    // Another size, or a mask that is not 8-bit 1-channel: nothing.
    KXImage src(4, 1, 1, kKXPixelU8, 0), wide(5, 1, 1, kKXPixelU8, 0), mask16(4, 1, 1, kKXPixelU16, 0);
    FillImage(src, [](int, int, int) { return 200.0f; });
    FillImage(wide, [](int, int, int) { return 3.0f; });
    FillImage(mask16, [](int, int, int) { return 3.0f; });
    wide.MaskFromFirstChannel(&src);
    mask16.MaskFromFirstChannel(&src);
    wide.MaskFromFirstChannel(nullptr);
    KXInvertedMaskFromFirstChannel(nullptr, &src);
    EXPECT_EQ(ImageBytes(wide), std::vector<uint8_t>(5, 3));
    // Each 16-bit 3 appears as the bytes 3 and 0, low byte first.
    EXPECT_EQ(ImageBytes(mask16), (std::vector<uint8_t>{3, 0, 3, 0, 3, 0, 3, 0}));
}

TEST(MotionDisplay, ShowMotionMatte)
{
    const int w = 16, h = 12;
    KXImage before(w, h, 4, kKXPixelU8, 0), current(w, h, 4, kKXPixelU8, 0), after(w, h, 4, kKXPixelU8, 0),
        out(w, h, 4, kKXPixelU8, 0), mask(w, h, 1, kKXPixelU8, 0), scratch(w, h, 1, kKXPixelU8, 0);
    FillImage(before, [](int, int, int c) { return c == 3 ? 255.0f : 20.0f; });
    // A bright block covers columns 4 to 11 and rows 3 to 8 of the current frame only. The frames
    // before and after are identical, so the block is the only motion to find.
    FillImage(current, [](int x, int y, int c) {
        return c == 3 ? 255.0f : (x >= 4 && x < 12 && y >= 3 && y < 9 ? 220.0f : 20.0f);
    });
    FillImage(after, [](int, int, int c) { return c == 3 ? 255.0f : 20.0f; });
    // display 0 with use-after: opaque red; without: opaque white.
    EXPECT_EQ(out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, 0, 1, 0.4f, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(Pixel(out, 5, 5), (std::vector<float>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(out, 0, 11), (std::vector<float>{255, 0, 0, 255}));
    EXPECT_EQ(out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, 0, 1, 0.4f, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Pixel(out, 5, 5), (std::vector<float>{255, 255, 255, 255}));
    // displays 1 and 2: current with the mask in red and green dimmed to 0.8.
    for (int display : {1, 2}) {
        SCOPED_TRACE(display);
        // Noise in the output and a cleared mask keep the results of the previous display from
        // satisfying the checks.
        FillNoise(out, 1);
        KXImage::Clear(&mask);
        EXPECT_EQ(out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, display, 1, 0.4f, 0, 0, 0, 0, 1),
                  0);
        // Pixel (6, 5) lies inside the moving block and (0, 0) outside it, so the mask must be
        // full at one and empty at the other.
        EXPECT_EQ(mask.Row(5)[6], 255);
        EXPECT_EQ(mask.Row(0)[0], 0);
        // Red is replaced by the mask value and green is 220 * 0.8 = 176, while blue and alpha
        // come from the current frame. Outside the block the green is 20 * 0.8 = 16.
        EXPECT_EQ(Pixel(out, 6, 5), (std::vector<float>{255, 176, 220, 255}));
        EXPECT_EQ(Pixel(out, 0, 0), (std::vector<float>{0, 16, 20, 255}));
    }
    // Other displays write nothing.
    FillNoise(out, 2);
    const auto bytes = ImageBytes(out);
    // An unknown display is not an error: the call returns 0 and the noise in the output survives.
    EXPECT_EQ(out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, 3, 1, 0.4f, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(ImageBytes(out), bytes);
    // A failed scratch of the clean-up comes back as its code, and nothing leaks.
    const int runs = ForEachAllocationFailure([&] {
        return out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, 2, 3, 0.4f, 1, 1, 1, 0, 1);
    });
    // More than one run is required, so that a call which never allocates cannot pass as having
    // handled a failure.
    EXPECT_GT(runs, 1);
    EXPECT_GT(ForEachAllocationFailure([&] {
                  return out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, 1, 1, 0.4f, 1, 1, 1, 0, 1);
              }),
              1);
    // A matte that fails shows nothing: out and mask keep what they held.
    for (int display : {1, 2}) {
        FillNoise(out, 3);
        FillNoise(mask, 4);
        // The snapshots hold noise, not an earlier result, so even a partly written output or mask
        // would differ from them.
        const auto outBefore = ImageBytes(out), maskBefore = ImageBytes(mask);
        CountingMemHooks hooks(0);
        EXPECT_EQ(out.ShowMotionMatte(&before, &current, &after, &mask, &scratch, display, 3 - display, 0.4f, 1, 1, 1,
                                      0, 1),
                  kKXErrMemory);
        EXPECT_EQ(ImageBytes(out), outBefore) << display;
        if (display == 2) {
            EXPECT_EQ(ImageBytes(mask), maskBefore);
        }
    }
}

TEST(MotionDisplay, HandleFormPassesImages)
{
    const int w = 8, h = 6;
    KXImage current(w, h, 4, kKXPixelFloat, 0), out(w, h, 4, kKXPixelFloat, 0), mask(w, h, 1, kKXPixelU8, 0);
    // Each component is 0.25, so the expected green is 0.25 * 0.8 = 0.2 and the red is 0 from the
    // empty mask. Blue and alpha keep 0.25.
    FillImage(current, [](int, int, int) { return 0.25f; });
    QNImage hOut, hCur, hMask, none;
    hOut.Allocate();
    hOut.SetImageRGBA(out.data, w, h, out.rowBytes, 1, kKXPixelFloat);
    hCur.Allocate();
    hCur.SetImageRGBA(current.data, w, h, current.rowBytes, 1, kKXPixelFloat);
    hMask.Allocate();
    hMask.SetImage1Channel(mask.data, w, h, mask.rowBytes, 1, kKXPixelU8);
    // A missing after frame counts as no image: the mask stays cleared and out is current, tinted.
    EXPECT_EQ(QNShowMotionMatte(&hOut, nullptr, &hCur, &none, &hMask, nullptr, 1, 1, 0.0f, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(Pixel(out, 3, 3), (std::vector<float>{0, 0.2f, 0.25f, 0.25f}));
    // An output handle without an image returns 0 here and does not throw, unlike the handle forms
    // for field rows.
    EXPECT_EQ(QNShowMotionMatte(&none, nullptr, &hCur, nullptr, &hMask, nullptr, 0, 1, 0.0f, 0, 0, 0, 0, 1), 0);
    // Display 0 needs neither neighbouring frame nor scratch image. Its red is written at the
    // float image's own scale, as 1 and not 255.
    EXPECT_EQ(QNShowMotionMatte(&hOut, nullptr, &hCur, nullptr, &hMask, nullptr, 0, 1, 0.0f, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(Pixel(out, 0, 0), (std::vector<float>{1, 0, 0, 1}));
}

}  // namespace motiondisplay_test
