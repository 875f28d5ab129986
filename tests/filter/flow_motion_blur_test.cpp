#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/filter/flow_motion_blur.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace flow_motion_blur_test
{

namespace {

void UniformFlow(KXImage& flow, float u, float v)
{
    FillImage(flow, [&](int, int, int c) { return c == 0 ? u : v; });
}

// A float ramp along x: pixel (x, y) holds x + 100 y in every channel.
void Ramp(KXImage& img)
{
    FillImage(img, [](int x, int y, int) { return (float)(x + 100 * y); });
}

}  // namespace

TEST(FlowMotionBlur, UniformFlowAveragesAlongTheVector)
{
    KXImage src(40, 3, 1, kKXPixelFloat, 0), dst(40, 3, 1, kKXPixelFloat, 0), flow(40, 3, 2, kKXPixelFloat, 0);
    FillImage(src, [](int x, int, int) { return (float)(x * x); });
    UniformFlow(flow, 10, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
    // far from the edges: the mean of the 11 pixels x-5..x+5 of the row
    for (int x : {5, 20, 34}) {
        float sum = 0;
        for (int k = -5; k <= 5; ++k) sum += (float)((x + k) * (x + k));
        EXPECT_NEAR(GetComponent(dst, x, 1, 0), sum / 11, 1e-3) << x;
    }
    // x = 2, clip walk: x = 2..7 forwards, 1 and 0 backwards, divided by 8
    float sum = 0;
    for (int k = 0; k <= 7; ++k) sum += (float)(k * k);
    EXPECT_NEAR(GetComponent(dst, 2, 1, 0), sum / 8, 1e-3);
    // zero-outside walk: the same sum divided by 11
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, true);
    EXPECT_NEAR(GetComponent(dst, 2, 1, 0), sum / 11, 1e-3);
}

TEST(FlowMotionBlur, ZeroAmountOrZeroFlowCopiesExactlyAndFlowIsUntouched)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat}) {
        KXImage src(20, 20, 4, type, 0), dst(20, 20, 4, type, 1), flow(10, 10, 2, kKXPixelFloat, 0);
        FillNoise(src, 3);
        FillNoise(flow, 4);
        std::vector<uint8_t> flowBefore = ImageBytes(flow);
        for (float amount : {0.0f, -1.5f, 1.0f, 0.37f}) {
            KXFlowMotionBlur(&dst, &src, &flow, amount, 1, 1, nullptr, false);
            EXPECT_EQ(ImageBytes(flow), flowBefore) << "amount " << amount;
            if (amount == 0.0f) {
                EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
            }
        }
        KXImage zero(20, 20, 2, kKXPixelFloat, 0);
        UniformFlow(zero, 0, 0);
        KXFlowMotionBlur(&dst, &src, &zero, 1.0f, 1, 1, nullptr, false);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
    }
}

TEST(FlowMotionBlur, NegativeAmountBlursLikeItsMagnitude)
{
    KXImage src(30, 30, 2, kKXPixelFloat, 0), a(30, 30, 2, kKXPixelFloat, 0), b(30, 30, 2, kKXPixelFloat, 0),
        flow(30, 30, 2, kKXPixelFloat, 0);
    FillNoise(src, 9);
    FillImage(flow, [](int x, int y, int c) { return c == 0 ? 0.2f * x - 3 : 0.1f * y; });
    KXFlowMotionBlur(&a, &src, &flow, 0.8f, 1, 1, nullptr, false);
    KXFlowMotionBlur(&b, &src, &flow, -0.8f, 1, 1, nullptr, false);
    // the same samples, summed in the opposite order
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(GetComponent(a, x, y, c), GetComponent(b, x, y, c), 1e-5);
}

TEST(FlowMotionBlur, ThresholdsAndNearestSampling)
{
    KXImage src(10, 2, 1, kKXPixelFloat, 0), dst(10, 2, 1, kKXPixelFloat, 0), flow(10, 2, 2, kKXPixelFloat, 0);
    Ramp(src);
    // |h| = 0.5 bilinear: three samples at x-0.5, x, x+0.5
    UniformFlow(flow, 1, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
    EXPECT_FLOAT_EQ(GetComponent(dst, 4, 0, 0), 4.0f);
    // a vector shorter than 0.001 px leaves the pixel as in the source (here a non-linear value)
    src.RowAs<float>(0)[4] = 50;
    UniformFlow(flow, 0.0015f, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
    EXPECT_EQ(GetComponent(dst, 4, 0, 0), 50.0f);
    // nearest: any h shorter than 1 px leaves the pixel
    UniformFlow(flow, 1.9f, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 0, 1, nullptr, false);
    EXPECT_EQ(GetComponent(dst, 4, 0, 0), 50.0f);
    // nearest, h = (2, 0) at x = 0: pixels 0, 1, 2 forwards, then 0 again (-0.5 truncates to 0)
    Ramp(src);
    src.RowAs<float>(0)[0] = 8;
    UniformFlow(flow, 4, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 0, 1, nullptr, false);
    EXPECT_FLOAT_EQ(GetComponent(dst, 0, 0, 0), (8 + 1 + 2 + 8) / 4.0f);
}

TEST(FlowMotionBlur, StoreRulesPerDepth)
{
    // 2x2 frame, h = (0.5, 0): column 0 takes itself and the bilinear sample at 0.5 (the backward
    // position -0.5 is outside), so the mean is (left + (left + right) / 2) / 2.
    struct Case {
        int type;
        float left, right, expect;
    } cases[] = {
        {kKXPixelU8, 127, 129, 128},            // a mean of 127.5 stores 128
        {kKXPixelU8, 127, 128, 127},            // 127.25 stores 127
        {kKXPixelU16, 65535, 65534, 65535},     // 65534.75 rounds up to the top of the range
        {kKXPixelFloat, 0.25f, 0.5f, 0.3125f},  // stored unrounded
    };
    for (const Case& c : cases) {
        KXImage src(2, 2, 1, c.type, 0), dst(2, 2, 1, c.type, 0), flow(2, 2, 2, kKXPixelFloat, 0);
        FillImage(src, [&](int x, int, int) { return x == 0 ? c.left : c.right; });
        UniformFlow(flow, 1, 0);
        KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
        EXPECT_EQ(GetComponent(dst, 0, 0, 0), c.expect) << "type " << c.type;
    }
}

TEST(FlowMotionBlur, HalfSizeFlowIsRescaled)
{
    // W = 21, flow width 11: sx = (20 / 10) = 2, so a flow vector of 5 moves 10 source pixels
    KXImage src(21, 2, 1, kKXPixelFloat, 0), dst(21, 2, 1, kKXPixelFloat, 0), flow(11, 2, 2, kKXPixelFloat, 0);
    FillImage(src, [](int x, int, int) { return (float)(x * x); });
    UniformFlow(flow, 5, 0);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
    float sum = 0;
    for (int k = -5; k <= 5; ++k) sum += (float)((10 + k) * (10 + k));
    EXPECT_NEAR(GetComponent(dst, 10, 0, 0), sum / 11, 1e-3);
}

// A layer that is zero outside its shape (such as a premultiplied foreground): the colour
// channels come out as they do when the alpha channel is opaque everywhere (the channels of a
// pixel never mix, and an opaque alpha leaves no zero pixel anywhere), for every depth, both
// samplers and both edge rules, with vectors short, long and far too long.
TEST(FlowMotionBlur, ZeroRegionsGiveTheSameColours)
{
    const int W = 211, H = 133;
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int bilinear : {0, 1})
            for (bool zeroOutside : {false, true}) {
                KXImage shape(W, H, 4, type, 0), opaque(W, H, 4, type, 0);
                KXImage a(W, H, 4, type, 0), b(W, H, 4, type, 0), flow(106, 67, 2, kKXPixelFloat, 0);
                auto inside = [](int x, int y) {
                    return (x >= 60 && x < 120 && y >= 40 && y < 90) || (x == 180 && y == 20) || (x == 3 && y == 130);
                };
                auto colour = [&](int x, int y, int c) {
                    return inside(x, y) ? shape.maxValue * (0.2f + 0.15f * (float)c + 0.001f * (float)((x * 7 + y * 3) % 97))
                                        : 0.0f;
                };
                FillImage(shape, colour);
                FillImage(opaque, [&](int x, int y, int c) { return c == 3 ? opaque.maxValue : colour(x, y, c); });
                FillImage(flow, [](int x, int y, int c) {
                    const float u = x < 30 ? 6.0f : x < 60 ? 0.3f * (float)(y % 11) - 1.0f : x < 80 ? 25.0f : 1e6f;
                    return c == 0 ? u : (y < 30 ? 0.7f * u : -4.5f);
                });
                KXFlowMotionBlur(&a, &shape, &flow, 1.0f, bilinear, 1, nullptr, zeroOutside);
                KXFlowMotionBlur(&b, &opaque, &flow, 1.0f, bilinear, 1, nullptr, zeroOutside);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(GetComponent(a, x, y, c), GetComponent(b, x, y, c))
                                << type << " " << bilinear << " " << zeroOutside << " " << x << " " << y << " " << c;
            }
}

TEST(FlowMotionBlur, ZeroTilesSeeEveryByteOfTheirRows)
{
    // A lit pixel in the last column, where the partial tile's row ends in bytes that do not fill
    // a word, below a lit pixel in the first row of the first tile of its tile row: the pixels
    // whose walks reach it must gather it, as they do where no tile is skipped (an opaque copy).
    struct Case {
        int type, width, litY;
    } cases[] = {{kKXPixelU8, 211, 20}, {kKXPixelU8, 213, 23}, {kKXPixelU8, 215, 31}, {kKXPixelU16, 213, 20}};
    for (const Case& k : cases) {
        const int W = k.width, H = 40;
        KXImage shape(W, H, 4, k.type, 0), opaque(W, H, 4, k.type, 0), a(W, H, 4, k.type, 0), b(W, H, 4, k.type, 0);
        KXImage flow(W, H, 2, kKXPixelFloat, 0);
        const float white = shape.maxValue;
        auto lit = [&](int x, int y) { return (x == W - 1 && y == k.litY) || (x == 0 && y == (k.litY & ~7)); };
        FillImage(shape, [&](int x, int y, int) { return lit(x, y) ? white : 0.0f; });
        FillImage(opaque, [&](int x, int y, int c) { return c == 3 || lit(x, y) ? white : 0.0f; });
        UniformFlow(flow, 6.0f, 0.0f);
        KXFlowMotionBlur(&a, &shape, &flow, 1.0f, 1, 1, nullptr, false);
        KXFlowMotionBlur(&b, &opaque, &flow, 1.0f, 1, 1, nullptr, false);
        EXPECT_GT(GetComponent(a, W - 3, k.litY, 0), 0.0f) << W;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(GetComponent(a, x, y, c), GetComponent(b, x, y, c)) << W << " " << x << " " << y << " " << c;
    }
}

TEST(FlowMotionBlur, UnsupportedImagesAndErrors)
{
    // five channels: copied unchanged
    KXImage src5(8, 8, 5, kKXPixelU8, 0), dst5(8, 8, 5, kKXPixelU8, 0), flow(8, 8, 2, kKXPixelFloat, 0);
    FillNoise(src5, 1);
    UniformFlow(flow, 3, 1);
    KXFlowMotionBlur(&dst5, &src5, &flow, 1.0f, 1, 1, nullptr, false);
    EXPECT_EQ(ImageBytes(dst5), ImageBytes(src5));

    // wrong flow type, mismatched destination: KXErr 5 before the destination is written
    KXImage src(8, 8, 4, kKXPixelU8, 0), dst(8, 8, 4, kKXPixelU8, 0), other(8, 8, 4, kKXPixelU16, 0),
        flow8(8, 8, 2, kKXPixelU8, 0);
    FillNoise(src, 2);
    FillImage(dst, [](int, int, int) { return 7.0f; });
    std::vector<uint8_t> before = ImageBytes(dst);
    EXPECT_THROW(KXFlowMotionBlur(&dst, &src, &flow8, 1.0f, 1, 1, nullptr, false), KXErr);
    EXPECT_THROW(KXFlowMotionBlur(&other, &src, &flow, 1.0f, 1, 1, nullptr, false), KXErr);
    EXPECT_EQ(ImageBytes(dst), before);

    // frames or flows below 2 pixels: the source is copied, nothing divides by zero
    KXImage thin(1, 5, 1, kKXPixelFloat, 0), thinDst(1, 5, 1, kKXPixelFloat, 0), flow1(1, 1, 2, kKXPixelFloat, 0);
    FillNoise(thin, 5);
    UniformFlow(flow1, 4, 4);
    KXFlowMotionBlur(&thinDst, &thin, &flow1, 1.0f, 1, 1, nullptr, false);
    EXPECT_EQ(ImageBytes(thinDst), ImageBytes(thin));
}

TEST(FlowMotionBlur, NaNAndHugeVectorsStayDefined)
{
    KXImage src(16, 16, 1, kKXPixelU8, 0), dst(16, 16, 1, kKXPixelU8, 0), flow(16, 16, 2, kKXPixelFloat, 0);
    FillNoise(src, 8);
    FillImage(flow, [](int x, int, int c) {
        if (x < 5) return std::nanf("");
        if (x < 10) return c ? 1e30f : -1e30f;
        return INFINITY;
    });
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
    KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 0, 1, nullptr, true);
    EXPECT_EQ(GetComponent(dst, 2, 3, 0), GetComponent(src, 2, 3, 0));  // NaN leaves the pixel
}

TEST(FlowMotionBlur, BandsGiveIdenticalResults)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int ch = 1; ch <= 4; ++ch) {
            KXImage src(64, 160, ch, type, 0), flow(32, 80, 2, kKXPixelFloat, 0);
            FillNoise(src, 11 + ch);
            FillImage(flow, [](int x, int y, int c) { return c ? 0.05f * (x - y) : 0.3f * x - 4; });
            ExpectSameWith1And8CPUs([&] {
                KXImage dst(64, 160, ch, type, 1);
                KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, nullptr, false);
                return ImageBytes(dst);
            });
        }
}

namespace {
struct AbortingProgress : QNIdleAndProgressClass {
    void ProgressIdle(float) override { throw kKXErrAborted; }
};
}  // namespace

TEST(FlowMotionBlur, AbortStopsEveryBandAsOneError)
{
    ScopedCPUs cpus(4);
    CountingMemHooks hooks;
    {
        KXImage src(32, 256, 4, kKXPixelU8, 0), dst(32, 256, 4, kKXPixelU8, 0), flow(32, 256, 2, kKXPixelFloat, 0);
        FillNoise(src, 1);
        UniformFlow(flow, 6, 0);
        AbortingProgress abort;
        try {
            KXFlowMotionBlur(&dst, &src, &flow, 1.0f, 1, 1, &abort, false);
            FAIL();
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrAborted);
        }
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

// The bytes of every walk (each depth, 1 to 4 channels, bilinear and nearest sampling, outside
// samples left out or counted as zero) over a noisy field of short, long, NaN and huge vectors,
// pinned as one hash per depth: the results are fixed to the bit.
TEST(FlowMotionBlur, PinnedBytesOfEveryWalk)
{
    const struct {
        int type;
        const char* hash;
    } depths[] = {{kKXPixelU8, "1bc81115a8bf4277"}, {kKXPixelU16, "485bbb0a718bd3cc"}, {kKXPixelFloat, "c10a0ab3b8fb312a"}};
    KXImage flow(31, 21, 2, kKXPixelFloat, 0);
    uint32_t s = 12345;
    FillImage(flow, [&](int x, int y, int c) {
        s = s * 1664525u + 1013904223u;
        if (x == 5 && y == 7) return c == 0 ? NAN : 1.0f;
        if (x == 20 && y == 3) return 1e30f;
        return (float)((int)(s >> 20) - 2048) / 256.0f;  // -8..8 in steps of 1/256
    });
    for (const auto& d : depths) {
        uint64_t h = 1469598103934665603ull;
        for (int channels = 1; channels <= 4; ++channels) {
            KXImage src(61, 43, channels, d.type, 0), dst(61, 43, channels, d.type, 0);
            FillNoise(src, (uint32_t)(channels + 10 * d.type));
            for (int bilinear : {0, 1})
                for (bool zeroOutside : {false, true})
                    for (float amount : {0.7f, -2.5f}) {
                        KXFlowMotionBlur(&dst, &src, &flow, amount, bilinear, 1, nullptr, zeroOutside);
                        h = HashBytes(ImageBytes(dst), h);
                    }
        }
        EXPECT_EQ(HashText(h), d.hash) << "pixel type " << d.type;
    }
}

}  // namespace flow_motion_blur_test
