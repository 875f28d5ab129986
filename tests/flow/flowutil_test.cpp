/*
 * Checks the flow and UV operations of KXImage on small images whose results can be worked out by
 * hand. The tests fill an image from a formula, run an operation on it and compare components, or
 * all bytes where the content must stay as it was. Flow operations overwrite their image, so a
 * second image filled from the same seed serves as the reference. Exact equality pins the rounding
 * and wrapping rules of the integer formats, while a small tolerance is used where float steps may
 * round. The last test returns raw bytes, so that runs with different CPU counts can be compared
 * bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace flowutil_test
{

namespace {

// The unsigned arithmetic wraps by design. The top 12 bits give 0..4095, so components lie between
// -20 and about 22.2, and the same seed reproduces the same image, which lets callers rebuild a
// reference instead of copying.
void FillFlow(KXImage& f, uint32_t seed)
{
    FillImage(f, [&](int x, int y, int c) {
        uint32_t s = seed + (uint32_t)(x * 7919 + y * 104729 + c * 31);
        s = s * 1664525u + 1013904223u;
        return (float)(int)(s >> 20) / 97.0f - 20.0f;
    });
}

}  // namespace

TEST(FlowUtilities, OffsetAndPositionsRoundTrip)
{
    KXImage f(13, 9, 2, kKXPixelFloat, 0);
    FillFlow(f, 3);
    std::vector<uint8_t> start = ImageBytes(f);
    // A zero offset must not change a single byte.
    f.OffsetFlow(0.0f, 0.0f);
    EXPECT_EQ(ImageBytes(f), start);
    f.OffsetFlow(1.5f, -2.0f);
    KXImage ref0(13, 9, 2, kKXPixelFloat, 0);
    FillFlow(ref0, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) {
            // Equality is exact because the expected value is the same single float addition on
            // the same input.
            ASSERT_EQ(GetComponent(f, x, y, 0), GetComponent(ref0, x, y, 0) + 1.5f);
            ASSERT_EQ(GetComponent(f, x, y, 1), GetComponent(ref0, x, y, 1) - 2.0f);
        }

    KXImage g(13, 9, 2, kKXPixelFloat, 0);
    FillFlow(g, 5);
    KXImage ref(13, 9, 2, kKXPixelFloat, 0);
    FillFlow(ref, 5);
    g.FlowToPositions();
    // The last pixel is checked because its own coordinates, 12 and 8, are the largest added, and
    // they differ, so swapped axes would show.
    EXPECT_EQ(GetComponent(g, 12, 8, 0), GetComponent(ref, 12, 8, 0) + 12.0f);
    EXPECT_EQ(GetComponent(g, 12, 8, 1), GetComponent(ref, 12, 8, 1) + 8.0f);
    g.PositionsToFlow();
    // Adding a coordinate and taking it away again rounds twice. Sums reach about 34, where
    // neighbouring floats are some 4e-6 apart, so the round trip is held to 1e-5 and not to
    // equality.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < 2; ++c) ASSERT_NEAR(GetComponent(g, x, y, c), GetComponent(ref, x, y, c), 1e-5f);

    // anything but a 2-channel float image is left alone
    KXImage three(4, 4, 3, kKXPixelFloat, 0), u8(4, 4, 2, kKXPixelU8, 0);
    FillNoise(three, 1);
    FillNoise(u8, 1);
    auto b3 = ImageBytes(three), b8 = ImageBytes(u8);
    // Each image breaks just one of the two conditions: this one is float with 3 channels, the
    // other has 2 channels but is 8-bit. RotateFlow also reports the refusal through its return
    // value.
    three.OffsetFlow(1, 1);
    three.FlowToPositions();
    u8.PositionsToFlow();
    EXPECT_EQ(three.RotateFlow(90.0f), kKXErrInput);
    EXPECT_EQ(ImageBytes(three), b3);
    EXPECT_EQ(ImageBytes(u8), b8);
}

TEST(FlowUtilities, RotateFlow)
{
    KXImage f(3, 1, 2, kKXPixelFloat, 0);
    const float in[3][2] = {{1, 0}, {0, 0}, {3, 4}};
    FillImage(f, [&](int x, int, int c) { return in[x][c]; });
    // A positive quarter turn takes (x, y) to (-y, x): (1, 0) becomes (0, 1) and (3, 4) becomes
    // (-4, 3). The zero vector stays zero.
    EXPECT_EQ(f.RotateFlow(90.0f), 0);
    EXPECT_NEAR(GetComponent(f, 0, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(f, 0, 0, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(f, 1, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(f, 1, 0, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(GetComponent(f, 2, 0, 0), -4.0f, 1e-5f);
    EXPECT_NEAR(GetComponent(f, 2, 0, 1), 3.0f, 1e-5f);
}

TEST(FlowUtilities, ScaleFlowByMap)
{
    KXImage f(5, 4, 2, kKXPixelFloat, 0), map(5, 4, 1, kKXPixelFloat, 0), small(5, 3, 1, kKXPixelFloat, 0);
    FillImage(f, [](int x, int y, int c) { return c ? (float)y : (float)x; });
    FillImage(map, [](int x, int, int) { return 0.5f * (float)x; });
    auto before = ImageBytes(f);
    // The small map has 3 rows against 4 in the flow, and such a mismatch must leave the flow
    // untouched.
    f.ScaleFlowByMap(&small, 2, 2);
    EXPECT_EQ(ImageBytes(f), before);
    // Each component is multiplied by the map value and by the factor of its axis. At (3, 2) the
    // map holds 1.5, so x is 2 * 1.5 * 3 = 9 and y is 4 * 1.5 * 2 = 12.
    f.ScaleFlowByMap(&map, 2.0f, 4.0f);
    EXPECT_EQ(GetComponent(f, 3, 2, 0), 2.0f * 1.5f * 3.0f);
    EXPECT_EQ(GetComponent(f, 3, 2, 1), 4.0f * 1.5f * 2.0f);
}

TEST(FlowUtilities, IdentityUV)
{
    // With 256 columns, x / 255 scaled to 8 bits is x itself, so red can be compared exactly.
    KXImage u8(256, 3, 4, kKXPixelU8, 0);
    FillImage(u8, [](int, int, int c) { return c == 3 ? 77.0f : 9.0f; });
    EXPECT_EQ(u8.FillIdentityUV(), 0);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(GetComponent(u8, x, 0, 0), (float)x);
    EXPECT_EQ(GetComponent(u8, 10, 2, 1), 255.0f);
    // Row 1 of 3 has coordinate 0.5, and 127.5 + 0.5 gives 128. Blue is cleared from 9 to 0 while
    // alpha keeps its 77.
    EXPECT_EQ(GetComponent(u8, 10, 1, 1), 128.0f);
    EXPECT_EQ(GetComponent(u8, 10, 1, 2), 0.0f);
    EXPECT_EQ(GetComponent(u8, 10, 1, 3), 77.0f);

    KXImage f(5, 3, 4, kKXPixelFloat, 1);
    EXPECT_EQ(f.FillIdentityUV(), 0);
    // The divisor is the size less one: 1 / 4 across and 1 / 2 down.
    EXPECT_EQ(GetComponent(f, 1, 0, 0), 0.25f);
    EXPECT_EQ(GetComponent(f, 1, 0, 1), 0.0f);  // logical row 0 of a bottom-up image
    EXPECT_EQ(GetComponent(f, 1, 1, 1), 0.5f);

    // other than 4 channels: set to 0
    KXImage three(3, 2, 3, kKXPixelU16, 0);
    FillNoise(three, 7);
    EXPECT_EQ(three.FillIdentityUV(), 0);
    for (uint8_t b : ImageBytes(three)) ASSERT_EQ(b, 0);

    // one column or one row: coordinate 0, never NaN
    KXImage thin(1, 4, 4, kKXPixelFloat, 0);
    EXPECT_EQ(thin.FillIdentityUV(), 0);
    EXPECT_EQ(GetComponent(thin, 0, 3, 0), 0.0f);
    EXPECT_EQ(GetComponent(thin, 0, 3, 1), 1.0f);
}

TEST(FlowUtilities, UVConversions)
{
    KXImage u8(2, 1, 4, kKXPixelU8, 0), f(2, 1, 4, kKXPixelFloat, 0);
    const float px[2][4] = {{255, 0, 17, 255}, {51, 102, 3, 0}};
    FillImage(u8, [&](int x, int, int c) { return px[x][c]; });
    // Blue is not carried over: 17 and 3 both become 0. The other channels are divided by 255, so
    // 51 gives 0.2.
    EXPECT_EQ(f.ConvertUVToFloat(&u8), 0);
    const float expect[2][4] = {{1, 0, 0, 1}, {0.2f, 0.4f, 0, 0}};
    for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(f, x, 0, c), expect[x][c]);

    KXImage u16(2, 1, 4, kKXPixelU16, 0), back(2, 1, 4, kKXPixelU8, 0);
    FillImage(f, [](int x, int, int c) { return x ? (c == 0 ? 1.5f : -0.25f) : 0.5f; });
    EXPECT_EQ(u16.ConvertUVFromFloat(&f), 0);
    EXPECT_EQ(back.ConvertUVFromFloat(&f), 0);
    EXPECT_EQ(GetComponent(u16, 0, 0, 0), 32768.0f);  // int(32767.5 + 0.5)
    // Blue is written as 0 although the source holds 0.5 there.
    EXPECT_EQ(GetComponent(u16, 0, 0, 2), 0.0f);
    EXPECT_EQ(GetComponent(back, 0, 0, 3), 128.0f);
    // outside 0..1 wraps in the low bits: int(382.5 + 0.5) = 383 -> 127; int(-63.75 + 0.5) = -63 -> 193
    EXPECT_EQ(GetComponent(back, 1, 0, 0), 127.0f);
    EXPECT_EQ(GetComponent(back, 1, 0, 1), 193.0f);
    EXPECT_EQ(GetComponent(u16, 1, 0, 1), (float)(65536 - 16383));  // int(-16383.75 + 0.5) = -16383

    // float to float is a plain copy, blue included
    KXImage f2(2, 1, 4, kKXPixelFloat, 0), f3(2, 1, 4, kKXPixelFloat, 0);
    FillImage(f2, [](int x, int, int c) { return (float)(x * 4 + c) + 0.25f; });
    EXPECT_EQ(f3.ConvertUVToFloat(&f2), 0);
    EXPECT_EQ(ImageBytes(f3), ImageBytes(f2));
    // Noise replaces the earlier copy, so the next comparison cannot pass on bytes left over from
    // it.
    FillNoise(f3, 6);
    EXPECT_EQ(f3.ConvertUVFromFloat(&f2), 0);
    EXPECT_EQ(ImageBytes(f3), ImageBytes(f2));

    // sizes that differ: nothing happens
    KXImage other(3, 1, 4, kKXPixelFloat, 0);
    FillNoise(other, 2);
    auto b = ImageBytes(other);
    // The return value is 0 here too, so a caller cannot tell from it that nothing was converted.
    EXPECT_EQ(other.ConvertUVToFloat(&u8), 0);
    EXPECT_EQ(ImageBytes(other), b);
}

TEST(FlowUtilities, UVToDisplacement)
{
    KXImage uv(3, 3, 4, kKXPixelU16, 0), d(3, 3, 4, kKXPixelFloat, 0);
    FillImage(uv, [](int x, int y, int c) {
        if (c == 3) return x == 1 && y == 1 ? 0.0f : 65535.0f;
        return c == 0 ? 65535.0f * 0.5f : (c == 1 ? 0.0f : 999.0f);
    });
    // The target starts as noise, so the zeros expected below must really be written.
    FillNoise(d, 4);
    d.UVToDisplacement(&uv);
    // The displacement is the pixel's own coordinate less the stored one. At x = 2 of 3 that is 1
    // - 32767 / 65535, the stored half having lost its fraction.
    EXPECT_NEAR(GetComponent(d, 2, 2, 0), 1.0f - 32767.0f / 65535.0f, 1e-6f);
    EXPECT_EQ(GetComponent(d, 2, 2, 1), 1.0f);
    EXPECT_EQ(GetComponent(d, 2, 2, 2), 0.0f);
    EXPECT_EQ(GetComponent(d, 2, 2, 3), 1.0f);
    // Alpha is 0 at the centre, which clears the whole pixel. Green alone would otherwise give 0.5
    // - 0.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(d, 1, 1, c), 0.0f);

    // a single column: the pixel's own coordinate is 0, never NaN
    KXImage uv1(1, 2, 4, kKXPixelFloat, 0), d1(1, 2, 4, kKXPixelFloat, 0);
    FillImage(uv1, [](int, int, int c) { return c == 3 ? 1.0f : 0.25f; });
    d1.UVToDisplacement(&uv1);
    EXPECT_EQ(GetComponent(d1, 0, 1, 0), -0.25f);
    EXPECT_EQ(GetComponent(d1, 0, 1, 1), 0.75f);
}

TEST(FlowUtilities, MarkRepeatedUV)
{
    // 5 x 4 of 8-bit, pair (R, G) = (10 y + x, 10 y + x + 100); the frame is never visited.
    KXImage uv(5, 4, 4, kKXPixelU8, 0);
    FillImage(uv, [](int x, int y, int c) { return c == 3 ? 200.0f : (float)(10 * y + x + (c ? 100 : 0)); });
    SetComponentValue(uv, 2, 1, 0, 23);  // (2, 1) repeats the pair of (3, 2)
    SetComponentValue(uv, 2, 1, 1, 123);
    SetComponentValue(uv, 3, 1, 0, 0);  // (3, 1) holds (0, 0): no neighbour has it at the start
    SetComponentValue(uv, 3, 1, 1, 0);
    uv.MarkRepeatedUV();
    // row 2 is visited first: (3, 2) matches (2, 1) -> full; (1, 2) and (2, 2) -> 0
    EXPECT_EQ(GetComponent(uv, 3, 2, 0), 255.0f);
    EXPECT_EQ(GetComponent(uv, 3, 2, 2), 255.0f);
    EXPECT_EQ(GetComponent(uv, 2, 2, 1), 0.0f);
    // row 1 sees row 2 as rewritten: (3, 1) now matches the (0, 0) of (2, 2)
    EXPECT_EQ(GetComponent(uv, 3, 1, 0), 255.0f);
    // (2, 1) has lost its partner, since (3, 2) was already rewritten to 255. Only one pixel of an
    // equal pair ends up marked.
    EXPECT_EQ(GetComponent(uv, 2, 1, 0), 0.0f);
    EXPECT_EQ(GetComponent(uv, 1, 1, 1), 0.0f);
    EXPECT_EQ(GetComponent(uv, 3, 1, 3), 200.0f);
    EXPECT_EQ(GetComponent(uv, 0, 0, 0), 0.0f);
    // A frame pixel keeps its value: 10 * 3 + 4 + 100 = 134.
    EXPECT_EQ(GetComponent(uv, 4, 3, 1), 134.0f);
}

TEST(FlowUtilities, SameWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage f(20, 140, 2, kKXPixelFloat, 0);
        FillFlow(f, 8);
        f.RotateFlow(33.0f);
        f.FlowToPositions();
        KXImage uv(20, 140, 4, kKXPixelU16, 0);
        // FillIdentityUV keeps alpha, so this fill decides the alpha bytes that are returned.
        FillImage(uv, [](int, int, int) { return 1.0f; });
        uv.FillIdentityUV();
        std::vector<uint8_t> out = ImageBytes(f), more = ImageBytes(uv);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    });
}

}  // namespace flowutil_test
