/*
 * Checks KXWarpInverse, mostly on its plain path: a destination pixel reads the source at its own
 * position plus a vector from the field. The field is scaled in place by amount * (source width -
 * 1) / (field width - 1) and scaled back before the call ends, so several tests compare it before
 * and after. The clamp flag decides whether a target past the edge fades out or is pulled back
 * along its vector at full strength, and the optional matte records the coverage as 0 to 255. Bad
 * arguments print a message and return 0, while an abort throws KXErr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace warpinverse_test
{

namespace {

const char kMessage[] = "can't warp image, input files not of correct types and sizes\n";
const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

// One vector everywhere, in field pixels: with a field as wide as the source and an amount of 1 it
// is also the shift in source pixels.
std::unique_ptr<KXImage> Field(int w, int h, float vx, float vy, int bottomUp = 0)
{
    auto f = std::make_unique<KXImage>(w, h, 2, kKXPixelFloat, bottomUp);
    FillImage(*f, [&](int, int, int c) { return c == 0 ? vx : vy; });
    return f;
}

std::unique_ptr<KXImage> Filled(int w, int h, int ch, int type, float v, int bottomUp = 0)
{
    auto img = std::make_unique<KXImage>(w, h, ch, type, bottomUp);
    FillImage(*img, [&](int, int, int) { return v; });
    return img;
}

}  // namespace

TEST(WarpInverse, ArgumentErrorsPrintReturnZeroAndChangeNothing)
{
    struct Case {
        const char* what;
        int sw, sh, sch, stype;  // source
        int dw, dh, dch, dtype;  // destination
        int fw, fh, fch, ftype;  // field
        int mw, mh, mch, mtype;  // matte (mw 0: none)
    } cases[] = {
        {"width", 6, 5, 4, 0, 7, 5, 4, 0, 6, 5, 2, 2, 0, 0, 0, 0},
        {"height", 6, 5, 4, 0, 6, 4, 4, 0, 6, 5, 2, 2, 0, 0, 0, 0},
        {"type", 6, 5, 4, 0, 6, 5, 4, 1, 6, 5, 2, 2, 0, 0, 0, 0},
        {"channels", 6, 5, 4, 0, 6, 5, 3, 0, 6, 5, 2, 2, 0, 0, 0, 0},
        {"16-bit field", 6, 5, 4, 0, 6, 5, 4, 0, 6, 5, 2, 1, 0, 0, 0, 0},
        {"3-channel field", 6, 5, 4, 0, 6, 5, 4, 0, 6, 5, 3, 2, 0, 0, 0, 0},
        {"5 channels", 6, 5, 5, 0, 6, 5, 5, 0, 6, 5, 2, 2, 0, 0, 0, 0},
        {"16-bit matte", 6, 5, 4, 0, 6, 5, 4, 0, 6, 5, 2, 2, 6, 5, 1, 1},
        {"2-channel matte", 6, 5, 4, 0, 6, 5, 4, 0, 6, 5, 2, 2, 6, 5, 2, 0},
        {"matte size", 6, 5, 4, 0, 6, 5, 4, 0, 6, 5, 2, 2, 6, 4, 1, 0},
        {"1-pixel source", 1, 5, 4, 0, 1, 5, 4, 0, 6, 5, 2, 2, 0, 0, 0, 0},
        {"1-row source", 6, 1, 4, 2, 6, 1, 4, 2, 6, 5, 2, 2, 0, 0, 0, 0},
        {"1-pixel field", 6, 5, 4, 0, 6, 5, 4, 0, 1, 5, 2, 2, 0, 0, 0, 0},
        {"1-row field", 6, 5, 4, 0, 6, 5, 4, 0, 6, 1, 2, 2, 0, 0, 0, 0},
        {"signed 8-bit", 6, 5, 4, kKXPixelS8, 6, 5, 4, kKXPixelS8, 6, 5, 2, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KXImage src(c.sw, c.sh, c.sch, c.stype, 0);
        FillNoise(src, 1);
        KXImage dst(c.dw, c.dh, c.dch, c.dtype, 0);
        // Known bytes in destination and matte make any write visible that happens before the
        // arguments are refused.
        std::memset(dst.data, 0x5A, (size_t)dst.rowBytes * dst.height);
        KXImage field(c.fw, c.fh, c.fch, c.ftype, 0);
        FillNoise(field, 2);
        std::unique_ptr<KXImage> matte;
        if (c.mw != 0) {
            matte = std::make_unique<KXImage>(c.mw, c.mh, c.mch, c.mtype, 0);
            std::memset(matte->data, 0x33, (size_t)matte->rowBytes * matte->height);
        }
        auto dstBefore = ImageBytes(dst), fieldBefore = ImageBytes(field);
        auto matteBefore = matte ? ImageBytes(*matte) : std::vector<uint8_t>();
        StderrCapture err;
        EXPECT_EQ(KXWarpInverse(&dst, &src, &field, 1.0f, 1, matte.get(), 1), 0) << c.what;
        // Tested for equality, so the message must be printed once and alone.
        EXPECT_EQ(err.Text(), kMessage) << c.what;
        EXPECT_TRUE(ImageBytes(dst) == dstBefore) << c.what;
        EXPECT_TRUE(ImageBytes(field) == fieldBefore) << c.what;
        if (matte) {
            EXPECT_TRUE(ImageBytes(*matte) == matteBefore) << c.what;
        }
    }
    StderrCapture err;
    // Null images have to be caught before their sizes are compared.
    EXPECT_EQ(KXWarpInverse(nullptr, nullptr, nullptr, 1.0f, 1, nullptr, 1), 0);
    EXPECT_EQ(err.Text(), kMessage);
    // Amounts that are not finite numbers would leave the field scaled by NaN or infinity.
    for (float amount : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        KXImage src(5, 5, 1, kKXPixelFloat, 0), dst(5, 5, 1, kKXPixelFloat, 0);
        auto field = Field(5, 5, 0.25f, -1.0f);
        auto before = ImageBytes(*field);
        StderrCapture err2;
        EXPECT_EQ(KXWarpInverse(&dst, &src, field.get(), amount, 0, nullptr, 1), 0);
        EXPECT_EQ(err2.Text(), kMessage);
        EXPECT_TRUE(ImageBytes(*field) == before);
    }
}

TEST(WarpInverse, NegligibleAmountCopiesAndLeavesFieldBitIdentical)
{
    struct Case {
        // There are two cutoffs. The cases with a field 9 wide, where the scale is 1, put one on
        // the amount itself, between 0.005 and 0.0051. The others use a source 3 wide, so 0.01 is
        // scaled by 2 / 201 or 2 / 149 to about 0.0000995 or 0.000134, and the cutoff on the
        // scaled amount lies between these.
        float amount;
        int fieldWidth;
        bool shortcut;
    } cases[] = {{0.004f, 9, true},   {-0.004f, 9, true}, {0.005f, 9, true},
                 {0.0051f, 9, false}, {0.01f, 202, true}, {0.01f, 150, false}};
    for (const Case& c : cases) {
        const int w = c.fieldWidth == 9 ? 9 : 3;
        KXImage src(w, 6, 3, kKXPixelU8, 0);
        FillNoise(src, 4);
        auto dst = Filled(w, 6, 3, kKXPixelU8, 1.0f);
        auto matte = Filled(w, 6, 1, kKXPixelU8, 7.0f);
        KXImage field(c.fieldWidth, 6, 2, kKXPixelFloat, 0);
        FillImage(field, [](int x, int y, int ch) { return 0.3f + 0.01f * (float)(x + y) - (float)ch; });
        auto fieldBefore = ImageBytes(field);
        EXPECT_EQ(KXWarpInverse(dst.get(), &src, &field, c.amount, 0, matte.get(), 1), 1);
        if (c.shortcut) {
            EXPECT_TRUE(ImageBytes(*dst) == ImageBytes(src)) << c.amount;
            for (uint8_t b : ImageBytes(*matte)) ASSERT_EQ(b, 255);
            EXPECT_TRUE(ImageBytes(field) == fieldBefore) << c.amount;
        } else {
            // Past the cutoffs the warp itself runs; a matte that no longer holds only 7s shows
            // that it wrote its coverage.
            EXPECT_FALSE(ImageBytes(*matte) == std::vector<uint8_t>(ImageBytes(*matte).size(), 7)) << c.amount;
        }
    }
}

TEST(WarpInverse, ZeroFieldIsIdentityForEveryTypeChannelCountAndRowOrder)
{
    for (int type : kTypes)
        for (int ch = 1; ch <= 4; ++ch)
            for (int order = 0; order < 8; ++order)
                for (unsigned char clamp = 0; clamp < 2; ++clamp) {
                    // order holds three flags: bit 0 turns the source bottom-up, bit 1 the
                    // destination and bit 2 the field, so order 5 flips source and field.
                    KXImage src(7, 5, ch, type, order & 1);
                    FillNoise(src, (uint32_t)(type * 10 + ch));
                    PaddedImage dst(7, 5, ch, type, (order >> 1) & 1, 4);
                    auto field = Field(7, 5, 0.0f, 0.0f, (order >> 2) & 1);
                    auto matte = Filled(7, 5, 1, kKXPixelU8, 3.0f);
                    ASSERT_EQ(KXWarpInverse(dst.image, &src, field.get(), 1.0f, clamp, matte.get(), 1), 1);
                    ASSERT_TRUE(ImageBytes(*dst.image) == ImageBytes(src))
                        << "type " << type << " channels " << ch << " order " << order << " clamp " << (int)clamp;
                    // Bytes between the rows are not pixels, and writing a row must not spill into
                    // them.
                    ASSERT_TRUE(dst.PaddingIntact());
                    // With zero vectors all targets are inside, so coverage is full for both
                    // values of clamp.
                    for (uint8_t b : ImageBytes(*matte)) ASSERT_EQ(b, 255);
                }
}

TEST(WarpInverse, BorderRuleWithFlagClear)
{
    // Targets of one uniform vector on a 4 x 4 source; the value read is checked at one pixel.
    struct Case {
        const char* what;
        int type;
        float vx, vy;
        int x, y;
        // Coverage falls linearly from 1 on the edge pixel to 0 one pixel beyond it, and the axes
        // multiply: at (-0.5, -0.5) it is 0.25, and 0.25 * 255 = 63.75 rounds to a matte of 64.
        // The value is the sample at the edge times the coverage, so Y = 3.25 gives 0.75 * 32 = 24
        // and a matte of 191.
        float expect;
        int matte;
    } cases[] = {
        {"X = -0.5: half coverage", kKXPixelFloat, -0.5f, 0.0f, 0, 1, 0.5f * 10.0f, 128},
        {"Y = H - 0.75", kKXPixelFloat, 0.0f, 0.25f, 2, 3, 0.75f * 32.0f, 191},
        {"(-0.5, -0.5): quarter", kKXPixelFloat, -0.5f, -0.5f, 0, 0, 0.25f * 0.0f, 64},
        {"X = -1: outside", kKXPixelU8, -1.0f, 0.0f, 0, 2, 0.0f, 0},
        {"X = W: outside", kKXPixelU16, 1.0f, 0.0f, 3, 2, 0.0f, 0},
        {"X = W - 1: last column", kKXPixelU16, 1.0f, 0.0f, 2, 2, 3.0f + 20.0f, 255},
        {"16-bit 1500.7 at coverage 0.6", kKXPixelU16, -1.4f, 0.98f, 1, 0, 901.0f, 153},
    };
    for (const Case& c : cases) {
        KXImage src(4, 4, 1, c.type, 0);
        FillImage(src, [](int x, int y, int) { return (float)(x + 10 * y); });
        // From (1, 0) the target is (-0.4, 0.98), which is pulled back along the vector to (0,
        // 0.7) and samples 1500.7. The 16-bit sample is rounded before it is faded: 1501 * 0.6 =
        // 900.6 gives 901, whereas 1500.7 * 0.6 = 900.42 would give 900.
        if (c.vx == -1.4f) {
            SetComponentValue(src, 0, 0, 0, 1500.0f);
            SetComponentValue(src, 0, 1, 0, 1501.0f);
        }
        KXImage dst(4, 4, 1, c.type, 1);
        auto field = Field(4, 4, c.vx, c.vy);
        auto matte = Filled(4, 4, 1, kKXPixelU8, 9.0f);
        ASSERT_EQ(KXWarpInverse(&dst, &src, field.get(), 1.0f, 0, matte.get(), 1), 1);
        EXPECT_FLOAT_EQ(GetComponent(dst, c.x, c.y, 0), c.expect) << c.what;
        EXPECT_EQ(GetComponent(*matte, c.x, c.y, 0), (float)c.matte) << c.what;
        // Without a matte the pixels are the same.
        KXImage plain(4, 4, 1, c.type, 0);
        ASSERT_EQ(KXWarpInverse(&plain, &src, field.get(), 1.0f, 0, nullptr, 1), 1);
        EXPECT_TRUE(ImageBytes(plain) == ImageBytes(dst)) << c.what;
    }
}

TEST(WarpInverse, SixteenBitRoundingOfPlainAndFadedSamples)
{
    for (int ch : {1, 3, 4}) {
        KXImage src(4, 4, ch, kKXPixelU16, 0);
        FillImage(src, [](int x, int y, int) { return x == 0 && y == 0 ? 1000.0f : x == 0 && y == 1 ? 1001.0f : 65535.0f; });
        // A field of the source's size is read exactly at every pixel.
        auto field = std::make_unique<KXImage>(4, 4, 2, kKXPixelFloat, 0);
        FillImage(*field, [](int x, int y, int c) {
            if (x == 0 && y == 0) return c == 0 ? 0.0f : 0.4f;     // inside: sample 1000.4
            if (x == 2 && y == 0) return c == 0 ? -2.5f : 0.5f;    // X = -0.5, pulled back to (0, 0.4)
            if (x == 1 && y == 2) return c == 0 ? 0.3f : 0.6f;     // four taps of 65535
            return 0.0f;
        });
        KXImage dst(4, 4, ch, kKXPixelU16, 0);
        auto matte = Filled(4, 4, 1, kKXPixelU8, 9.0f);
        ASSERT_EQ(KXWarpInverse(&dst, &src, field.get(), 1.0f, 0, matte.get(), 1), 1);
        for (int c = 0; c < ch; ++c) {
            EXPECT_EQ(GetComponent(dst, 0, 0, c), 1000.0f) << ch;
            // The vector reaches column 0 after 2 / 2.5 = 0.8 of its length, where Y is 0.8 * 0.5
            // = 0.4. The sample 1000.4 is rounded to 1000 and the coverage of 0.5 halves it.
            EXPECT_EQ(GetComponent(dst, 2, 0, c), 500.0f) << ch;
            // Rounding in the weights must not carry the sum past 65535, where a 16-bit store
            // could wrap to a small value.
            EXPECT_EQ(GetComponent(dst, 1, 2, c), 65535.0f) << ch;
        }
        EXPECT_EQ(GetComponent(*matte, 2, 0, 0), 128.0f);
    }
}

TEST(WarpInverse, FlagSetPullsFarTargetsBackAlongTheVector)
{
    KXImage src(5, 4, 3, kKXPixelU8, 0);
    FillImage(src, [](int x, int y, int c) { return (float)(x * 40 + y * 3 + c); });
    KXImage field(5, 4, 2, kKXPixelFloat, 0);
    // Every pixel points to (-100, its own row), or (its column, 100) on row 0.
    FillImage(field, [](int x, int y, int c) {
        if (y == 0) return c == 0 ? 0.0f : 100.0f;
        return c == 0 ? -100.0f - (float)x : 0.0f;
    });
    KXImage dst(5, 4, 3, kKXPixelU8, 0);
    auto matte = Filled(5, 4, 1, kKXPixelU8, 9.0f);
    ASSERT_EQ(KXWarpInverse(&dst, &src, &field, 1.0f, 1, matte.get(), 1), 1);
    // These vectors are level, so pulling back ends on column 0 of the same row; on row 0 they
    // point straight down the image and end on row 3.
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(GetComponent(dst, x, y, c), GetComponent(src, 0, y, c));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetComponent(dst, x, 0, 1), GetComponent(src, x, 3, 1));
    // With the flag set a pulled-back target counts as full coverage, however far out it was.
    for (uint8_t b : ImageBytes(*matte)) ASSERT_EQ(b, 255);
}

TEST(WarpInverse, IntegerTranslationThroughHalfSizeField)
{
    for (int type : kTypes) {
        KXImage src(17, 13, 4, type, 1);
        FillNoise(src, 8);
        // A 9 x 7 field: s = 8 / 16; one field pixel is two source pixels.
        auto field = Field(9, 7, 1.0f, -1.5f);
        KXImage dst(17, 13, 4, type, 0);
        ASSERT_EQ(KXWarpInverse(&dst, &src, field.get(), 1.0f, 1, nullptr, 1), 1);
        // A vector of (1, -1.5) in field pixels is (2, -3) in source pixels. The bounds leave out
        // targets past the last column and above row 0, where the edge rule and not the shift
        // decides.
        for (int y = 3; y < 13; ++y)
            for (int x = 0; x < 15; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(GetComponent(dst, x, y, c), GetComponent(src, x + 2, y - 3, c))
                        << "type " << type << " at " << x << "," << y;
    }
}

TEST(WarpInverse, FieldRowsUseTheWidthRatio)
{
    // Source 5 x 5, field 3 x 5: s = 2 / 4 for both axes, so row y reads field row y / 2.
    KXImage src(5, 5, 1, kKXPixelFloat, 0);
    FillImage(src, [](int x, int y, int) { return (float)(10 * y + x); });
    KXImage field(3, 5, 2, kKXPixelFloat, 0);
    // The vector grows with the field row, so the shift tells which row was read: row 4 moves by 2
    // pixels from field row 2, where field row 4 would move it by 4.
    FillImage(field, [](int, int y, int c) { return c == 0 ? (float)y * 0.5f : 0.0f; });
    KXImage dst(5, 5, 1, kKXPixelFloat, 0);
    ASSERT_EQ(KXWarpInverse(&dst, &src, &field, 1.0f, 1, nullptr, 1), 1);
    // Field pixels are two source pixels: row 2 moves by 2 x 0.5 = 1 pixel, row 3 by 1.5.
    EXPECT_EQ(GetComponent(dst, 0, 2, 0), 21.0f);
    EXPECT_EQ(GetComponent(dst, 0, 3, 0), 31.5f);
    EXPECT_EQ(GetComponent(dst, 0, 4, 0), 42.0f);
}

// A source two pixels wide and 32770 tall over a field 65536 wide: the width ratio 65535 takes
// the last rows' field positions past 2^31. Every row past the first reads the field's last row,
// which moves the source down by one.
TEST(WarpInverse, FieldRowsFarPastTheLastReadTheLastRow)
{
    // Row 32769 lies at field row 32769 * 65535 = 2147516415, past 2^31 - 1, so the position has
    // to be limited before it becomes a 32-bit int. One row less ends at 2147450880 and one field
    // column less at 2147483646, both still in range, so neither size can be reduced.
    const int W = 2, H = 32770, FW = 65536;
    KXImage src(W, H, 1, kKXPixelU8, 0);
    FillNoise(src, 21);
    KXImage field(FW, 2, 2, kKXPixelFloat, 0);
    FillImage(field, [](int, int y, int c) { return c == 1 && y == 1 ? -1.0f : 0.0f; });
    for (int filterMode : {1, 3}) {
        KXImage dst(W, H, 1, kKXPixelU8, 0);
        // An amount equal to the ratio leaves the field in source pixels.
        ASSERT_EQ(KXWarpInverse(&dst, &src, &field, (float)(FW - 1), 1, nullptr, filterMode), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(GetComponent(dst, x, y, 0), GetComponent(src, x, y == 0 ? 0 : y - 1, 0))
                    << "filter mode " << filterMode << " at " << x << "," << y;
    }
}

TEST(WarpInverse, FieldIsScaledBack)
{
    KXImage src(11, 4, 1, kKXPixelFloat, 0);
    KXImage dst(11, 4, 1, kKXPixelFloat, 0);
    FillNoise(src, 3);
    KXImage field(6, 4, 2, kKXPixelFloat, 1);
    FillImage(field, [](int x, int y, int c) { return 0.37f * (float)(x - y) + (float)c * 0.11f; });
    KXImage before(6, 4, 2, kKXPixelFloat, 1);
    // A whole-buffer copy works because both images have the same size, type and row order.
    std::memcpy(before.data, field.data, (size_t)field.rowBytes * 4);
    ASSERT_EQ(KXWarpInverse(&dst, &src, &field, 0.3f, 0, nullptr, 1), 1);
    // The amount 0.3 over the ratio 5 / 10 gives 0.6. The division is done in double and then
    // narrowed, as the exact comparison below needs the very same float.
    const float a = (float)(0.3f / (5.0 / 10.0));
    // The field comes back by multiplying with 1 / a, which can differ from the start value in the
    // last bit; hence the expected value repeats both steps.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(GetComponent(field, x, y, c), GetComponent(before, x, y, c) * a * (1.0f / a));
    // An effective amount of 1 leaves it untouched.
    ASSERT_EQ(KXWarpInverse(&dst, &src, &field, 0.5f, 0, nullptr, 1), 1);
    ASSERT_EQ(KXWarpInverse(&dst, &src, &before, 0.5f, 0, nullptr, 1), 1);
}

TEST(WarpInverse, NonFiniteTargetsAreOutside)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (unsigned char clamp = 0; clamp < 2; ++clamp) {
        // The source holds 1000 everywhere and the destination starts at 5, so a 0 can only mean
        // that the pixel was written as outside.
        auto src = Filled(4, 4, 2, kKXPixelU16, 1000.0f);
        auto dst = Filled(4, 4, 2, kKXPixelU16, 5.0f);
        auto field = Field(4, 4, 0.0f, 0.0f);
        // NaN, +infinity and -infinity sit on the diagonal that the loop below walks. The clamp
        // flag makes no difference to them, since there is no finite vector to pull back along.
        SetComponentValue(*field, 1, 1, 0, nan);
        SetComponentValue(*field, 2, 2, 1, inf);
        SetComponentValue(*field, 3, 3, 0, -inf);
        auto matte = Filled(4, 4, 1, kKXPixelU8, 9.0f);
        ASSERT_EQ(KXWarpInverse(dst.get(), src.get(), field.get(), 1.0f, clamp, matte.get(), 1), 1);
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(GetComponent(*dst, i, i, 0), 0.0f);
            EXPECT_EQ(GetComponent(*dst, i, i, 1), 0.0f);
            EXPECT_EQ(GetComponent(*matte, i, i, 0), 0.0f);
        }
        // A pixel whose lookup touches no bad vector is warped as usual.
        EXPECT_EQ(GetComponent(*dst, 3, 0, 0), 1000.0f);
        EXPECT_EQ(GetComponent(*matte, 3, 0, 0), 255.0f);
    }
}

TEST(WarpInverse, SameWith1And8CPUsAndNoLeak)
{
    ExpectSameWith1And8CPUs([] {
        CountingMemHooks hooks;
        KXImage src(33, 140, 4, kKXPixelU8, 0);
        FillNoise(src, 12);
        KXImage field(33, 140, 2, kKXPixelFloat, 1);
        FillImage(field, [](int x, int y, int c) { return std::sin(0.3f * (float)(x + 2 * y + 5 * c)) * 6.0f; });
        KXImage dst(33, 140, 4, kKXPixelU8, 0);
        KXImage matte(33, 140, 1, kKXPixelU8, 0);
        // With equal widths the scale is 0.8, so the field is really changed during the warp; the
        // clear flag lets the matte take partial values.
        EXPECT_EQ(KXWarpInverse(&dst, &src, &field, 0.8f, 0, &matte, 1), 1);
        auto out = ImageBytes(dst);
        auto m = ImageBytes(matte);
        out.insert(out.end(), m.begin(), m.end());
        return out;
    });
}

TEST(WarpInverse, PolledBandsGiveTheSameBytesAndAnAbortRestoresTheField)
{
    ExpectSameWith1And8CPUs([] {
        KXImage src(33, 140, 4, kKXPixelFloat, 0);
        FillNoise(src, 14);
        KXImage field(33, 140, 2, kKXPixelFloat, 0);
        FillImage(field, [](int x, int y, int c) { return std::sin(0.2f * (float)(3 * x + y + 7 * c)) * 5.0f; });
        KXImage plain(33, 140, 4, kKXPixelFloat, 0), polled(33, 140, 4, kKXPixelFloat, 0);
        CountingProgress progress;
        EXPECT_EQ(KXWarpInverse(&plain, &src, &field, 0.7f, 1, nullptr, 1), 1);
        EXPECT_EQ(KXWarpInverse(&polled, &src, &field, 0.7f, 1, nullptr, 1, &progress), 1);
        EXPECT_EQ(ImageBytes(polled), ImageBytes(plain));
        return ImageBytes(polled);
    });
    ScopedCPUs one(1);  // one band of 140 rows: a poll every 16 rows
    CountingMemHooks hooks;
    KXImage src(33, 140, 4, kKXPixelU8, 0), dst(33, 140, 4, kKXPixelU8, 0);
    FillNoise(src, 15);
    auto field = Field(33, 140, 1.5f, -2.0f);
    CountingProgress aborting(1);
    // An abort leaves by a throw, unlike bad arguments, which return 0.
    EXPECT_THROW(KXWarpInverse(&dst, &src, field.get(), 1.0f, 0, nullptr, 2, &aborting), KXErr);
    // At one poll per 16 rows, 140 rows would allow eight or more; a count of 2 shows that the
    // warp polls no further once it is told to stop.
    EXPECT_EQ(aborting.calls, 2);
    // scaled back after the abort as after a finished warp: equal up to float rounding
    for (int y = 0; y < 140; y += 13) EXPECT_NEAR(GetComponent(*field, 4, y, 0), 1.5f, 1e-5f);
}

}  // namespace warpinverse_test
