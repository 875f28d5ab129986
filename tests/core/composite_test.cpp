/*
 * Blends one 4-component image over another and compares the result with values worked out by hand
 * for 8-bit, 16-bit and float pixels. A table drives the three premultiplied operations through
 * one dispatcher, which the refusal and band tests reuse with cases that carry little more than an
 * operation and an amount. The operations change the destination in place, so each check starts
 * from freshly filled pixels or depends on what the previous call left. Straight-alpha blending
 * and placing a colour beneath a pixel are traced separately.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace composite_test
{

namespace {

enum Op { kOver, kAmount, kClamped };

// The four-number arrays are one pixel each, in component order with alpha last, on the scale of
// the pixel type: 255, 65535 or 1.
struct Case {
    const char* name;
    Op op;
    int type;
    float amount;
    float src[4], dst[4], out[4];
};

// Over adds the source to the destination times (1 - source alpha). In the first row 200 * 127 /
// 255 = 99.6, so red is 100 + 99.6, rounded to 200, and alpha is 128 + 127 = 255. An amount scales
// the source first. The clamped form also limits results: 200 * 2 becomes 255, and a float colour
// of 0.9 is cut to its alpha of 0.5.
const Case kCases[] = {
    {"over 8", kOver, kKXPixelU8, 1, {100, 50, 0, 128}, {200, 200, 200, 255}, {200, 150, 100, 255}},
    {"over 8 transparent", kOver, kKXPixelU8, 1, {90, 90, 90, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"over 8 opaque", kOver, kKXPixelU8, 1, {9, 8, 7, 255}, {1, 2, 3, 4}, {9, 8, 7, 255}},
    {"over 16", kOver, kKXPixelU16, 1, {16384, 0, 0, 32768}, {0, 65535, 0, 65535}, {16384, 32767, 0, 65535}},
    {"over float", kOver, kKXPixelFloat, 1, {0.25f, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0.25f, 0.5f, 0, 0.75f}},
    {"amount 1 opaque", kAmount, kKXPixelU8, 1, {9, 8, 7, 255}, {100, 100, 100, 100}, {9, 8, 7, 255}},
    {"amount half", kAmount, kKXPixelU8, 0.5f, {200, 0, 100, 255}, {0, 100, 100, 255}, {100, 50, 100, 255}},
    {"amount transparent", kAmount, kKXPixelU16, 0.5f, {9, 9, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"amount float", kAmount, kKXPixelFloat, 0.5f, {1, 0, 0, 1}, {0, 0, 1, 1}, {0.5f, 0, 0.5f, 1}},
    {"clamped 8", kClamped, kKXPixelU8, 2, {200, 0, 0, 200}, {0, 0, 0, 255}, {255, 0, 0, 255}},
    {"clamped 8 zero", kClamped, kKXPixelU8, 0, {200, 0, 0, 200}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"clamped 8 full", kClamped, kKXPixelU8, 1, {200, 10, 0, 255}, {1, 2, 3, 4}, {200, 10, 0, 255}},
    {"clamped 8 half", kClamped, kKXPixelU8, 1, {100, 0, 0, 128}, {0, 200, 0, 100}, {100, 100, 0, 178}},
    {"clamped float", kClamped, kKXPixelFloat, 1, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"clamped float over", kClamped, kKXPixelFloat, 1, {0.9f, 0, 0, 0.5f}, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}},
};

// Only the operation and the amount are taken from the case; plain over ignores the amount. The
// rectangle is given by its two corners in the source, both included, and dx, dy is where its
// first corner lands.
void RunOver(const Case& t, KXImage* dst, const KXImage* src, int dx, int dy, int x0, int y0, int x1, int y1)
{
    if (t.op == kOver) KXImage::CompositeOver(dst, dx, dy, src, x0, y0, x1, y1);
    if (t.op == kAmount) KXImage::CompositeOverAmount(dst, dx, dy, src, x0, y0, x1, y1, t.amount);
    if (t.op == kClamped) KXImage::CompositeOverAmountClamped(dst, dx, dy, src, x0, y0, x1, y1, t.amount);
}

}  // namespace

TEST(Compositing, OverOperationsPerDepth)
{
    for (const Case& t : kCases) {
        SCOPED_TRACE(t.name);
        KXImage src(3, 3, 4, t.type, 1), dst(4, 4, 4, t.type, 0);
        // A single source pixel carries the case and the rest are fully transparent. An offset
        // mistake would therefore leave (1, 2) at its old value in the cases that change it.
        FillImage(src, [&](int x, int y, int c) { return x == 2 && y == 1 ? t.src[c] : 0.0f; });
        FillImage(dst, [&](int, int, int c) { return t.dst[c]; });
        RunOver(t, &dst, &src, 1, 2, 2, 1, 2, 2);  // source (2, 1) onto destination (1, 2)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(GetComponent(dst, 1, 2, c), t.out[c]) << c;
            EXPECT_EQ(GetComponent(dst, 2, 2, c), t.dst[c]) << "outside the rectangle";
        }
    }
}

TEST(Compositing, RefusedPairs)
{
    // different pixel types, or pixels that are not 4 components: nothing changes
    KXImage u8(2, 2, 4, kKXPixelU8, 0), f(2, 2, 4, kKXPixelFloat, 0), three(2, 2, 3, kKXPixelU8, 0);
    FillImage(u8, [](int, int, int) { return 200.0f; });
    FillImage(f, [](int, int, int) { return 0.5f; });
    FillImage(three, [](int, int, int) { return 3.0f; });
    // Both directions of the channel mismatch are tried, three components as destination and as
    // source. The last call covers just one pixel.
    for (int op = 0; op < 3; ++op) {
        Case t{"", (Op)op, 0, 0.5f, {}, {}, {}};
        RunOver(t, &f, &u8, 0, 0, 0, 0, 1, 1);
        RunOver(t, &three, &u8, 0, 0, 0, 0, 1, 1);
        RunOver(t, &u8, &three, 0, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(GetComponent(f, 1, 1, 0), 0.5f);
    EXPECT_EQ(ImageBytes(three), std::vector<uint8_t>(12, 3));
    EXPECT_EQ(ImageBytes(u8), std::vector<uint8_t>(16, 200));
}

TEST(Compositing, BandsDoNotMatter)
{
    for (int op = 0; op < 3; ++op)
        ExpectSameWith1And8CPUs([&] {
            // The source covers columns 1 to 6 and rows 5 to 144 of the destination, so it fits
            // inside with a margin on each side.
            KXImage src(6, 140, 4, kKXPixelU8, 1), dst(8, 150, 4, kKXPixelU8, 0);
            FillNoise(src, 1);
            FillNoise(dst, 2);
            // These operations add colour already multiplied by alpha, so raw noise, where colour
            // may exceed alpha, has to be premultiplied first.
            src.Premultiply();
            dst.Premultiply();
            Case t{"", (Op)op, 0, 0.7f, {}, {}, {}};
            RunOver(t, &dst, &src, 1, 5, 0, 0, 5, 139);
            return ImageBytes(dst);
        });
}

TEST(Compositing, StraightCompositeAndPixelUnder)
{
    KXImage src(1, 1, 4, kKXPixelU8, 0), dst(1, 1, 4, kKXPixelU8, 0);
    // Composite takes straight colour, so white at alpha 128 stays 255 in the colour components
    // here, unlike in the table above.
    FillImage(src, [](int, int, int c) { return c == 3 ? 128.0f : 255.0f; });
    FillImage(dst, [](int, int, int c) { return c == 3 ? 0.0f : 1.0f; });
    dst.Composite(0, 0, &src, 0, 0, 0, 0, 1.0f);
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 128);  // 128/255 * 254 + 1 + 0.5
    EXPECT_EQ(GetComponent(dst, 0, 0, 3), 128);
    FillImage(dst, [](int, int, int c) { return c == 3 ? 0.0f : 100.0f; });
    dst.Composite(0, 0, &src, 0, 0, 0, 0, 0.5f);  // l = 0.5 / 255 * 128
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 139);  // 100 + l * 155 + 0.5
    EXPECT_EQ(GetComponent(dst, 0, 0, 3), 64);
    // Here l = 3 * 128 / 255 = 1.5. No refill is needed, since a copy does not depend on the 139
    // left by the previous call.
    dst.Composite(0, 0, &src, 0, 0, 0, 0, 3.0f);  // l >= 1: copied
    EXPECT_EQ(GetComponent(dst, 0, 0, 0), 255);
    KXImage u16(1, 1, 4, kKXPixelU16, 0);
    {
        StderrCapture err;
        u16.Composite(0, 0, &src, 0, 0, 0, 0, 1.0f);
        EXPECT_EQ(err.Text(), "Composite is currently designed to only work on UChar images\n");
    }

    KXImage px(2, 1, 4, kKXPixelU8, 0);
    FillImage(px, [](int x, int, int) { return x == 1 ? 255.0f : 0.0f; });
    // The existing pixel stays on top. A transparent one takes the new colour whole, while an
    // opaque one hides it completely and keeps its 255s.
    px.CompositePixelUnder(0, 0, 255, 0, 0, 255);
    px.CompositePixelUnder(1, 0, 0, 0, 0, 255);
    EXPECT_EQ(ImageBytes(px), (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 255, 255}));
    FillImage(px, [](int, int, int c) { return c == 3 ? 128.0f : 10.0f; });
    // The colour beneath shows through by o: 10 + 200 * 127 / 255 = 109.6, rounded to 110, and
    // alpha becomes 128 + 127 = 255.
    px.CompositePixelUnder(0, 0, 200, 100, 0, 255);  // o = 127/255
    EXPECT_EQ(GetComponent(px, 0, 0, 0), 110);
    EXPECT_EQ(GetComponent(px, 0, 0, 3), 255);
}

}  // namespace composite_test
