#include "imagelib/smooth/trace_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace trace_blur_test
{

namespace
{

// Channel c of pixel x in every row: 7x + 3c + 1 (odd and even values side by side).
float Value(int x, int c) { return (float)(7 * x + 3 * c + 1); }

void RowRamp(KXImage& img)
{
    FillImage(img, [](int x, int, int c) { return Value(x, c); });
}

void Uniform(KXImage& img, float a, float b = 0)
{
    FillImage(img, [&](int, int, int c) { return c ? b : a; });
}

// trunc(sum / count + 0.5) of the pixel's channel c and the columns sampled.
float Rounded(int x, int c, std::initializer_list<int> columns)
{
    int sum = (int)Value(x, c);
    for (int s : columns) sum += (int)Value(s, c);
    return std::trunc((float)sum / (float)(columns.size() + 1) + 0.5f);
}

}  // namespace

TEST(TraceBlur, LengthsWithoutSamplesCopyTheSource)
{
    KXImage src(9, 5, 4, kKXPixelU8, 1), dst(9, 5, 4, kKXPixelU8, 0), field(9, 5, 2, kKXPixelFloat, 0);
    KXImage angles(9, 5, 1, kKXPixelFloat, 0);
    FillNoise(src, 2);
    Uniform(field, 1.0f, 0.5f);
    Uniform(angles, 40.0f);
    for (float length : {0.0f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        FillNoise(dst, 3);
        KXVectorTraceBlurRGBA8(&dst, &src, &field, length, 0.0f);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << length;
        FillNoise(dst, 3);
        dst.AngleTraceBlurRGBA8(&src, &angles, length, 10.0f);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(src)) << length;
    }
}

TEST(TraceBlur, SamplesAlongTheField)
{
    KXImage src(8, 3, 4, kKXPixelU8, 0), dst(8, 3, 4, kKXPixelU8, 0), field(8, 3, 2, kKXPixelFloat, 1);
    RowRamp(src);
    // Length 1: the pixel and one sample a step on, rounded half up; 0.5 and 1 take one sample,
    // 1.5 takes two.
    Uniform(field, 1.0f, 0.0f);
    for (float length : {0.5f, 1.0f}) {
        KXVectorTraceBlurRGBA8(&dst, &src, &field, length, 0.0f);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(dst, 2, 1, c), Rounded(2, c, {3})) << c;
    }
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.5f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 2, 1, 0), Rounded(2, 0, {3, 4}));
    // Off the right edge the last column is sampled, and the path keeps going.
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 3.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 6, 1, 2), Rounded(6, 2, {7, 7, 7}));
    // Off the left edge the path is held at column 0.
    Uniform(field, -1.0f, 0.0f);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 3.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 1, 1, 1), Rounded(1, 1, {0, 0, 0}));
    // Between pixels each sample is rounded before it is summed.
    Uniform(field, 0.5f, 0.0f);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.0f, 0.0f);
    const float mid = std::trunc(0.5f * Value(3, 0) + 0.5f * Value(4, 0) + 0.5f);
    EXPECT_EQ(GetComponent(dst, 3, 0, 0), std::trunc((Value(3, 0) + mid) / 2 + 0.5f));
    // A zero field samples the pixel itself.
    Uniform(field, 0.0f, 0.0f);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 4.0f, 0.0f);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
}

TEST(TraceBlur, FieldsThatLeaveTheImage)
{
    // Vertical paths off the top and bottom, and coordinates that are not numbers or infinite.
    KXImage src(4, 6, 4, kKXPixelU8, 0), dst(4, 6, 4, kKXPixelU8, 0), field(4, 6, 2, kKXPixelFloat, 0);
    FillImage(src, [](int, int y, int c) { return (float)(10 * y + c); });
    Uniform(field, 0.0f, -1.0f);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 2.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 1, 1, 0), std::trunc((10.0f + 0 + 0) / 3 + 0.5f));
    Uniform(field, 0.0f, 2.0f);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 2.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 1, 4, 3), std::trunc((43.0f + 53 + 53) / 3 + 0.5f));
    // A NaN coordinate is held at 0 like a negative one; an infinite one samples the last row.
    Uniform(field, std::nanf(""), std::numeric_limits<float>::infinity());
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 2, 2, 0), std::trunc((20.0f + 50) / 2 + 0.5f));
    Uniform(field, -std::numeric_limits<float>::infinity(), std::nanf(""));
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 3.0f, 0.0f);
    EXPECT_EQ(GetComponent(dst, 2, 3, 0), std::trunc((30.0f + 0 + 0 + 0) / 4 + 0.5f));
    // A one-pixel-wide image reads its only column.
    KXImage s1(1, 6, 4, kKXPixelU8, 0), d1(1, 6, 4, kKXPixelU8, 0), f1(1, 6, 2, kKXPixelFloat, 0);
    FillImage(s1, [](int, int y, int) { return (float)(10 * y); });
    Uniform(f1, 0.5f, 1.0f);
    KXVectorTraceBlurRGBA8(&d1, &s1, &f1, 1.0f, 0.0f);
    EXPECT_EQ(GetComponent(d1, 0, 2, 0), 25);
}

TEST(TraceBlur, RotationNormalisesTheFieldInPlace)
{
    KXImage src(6, 4, 4, kKXPixelU8, 0), dst(6, 4, 4, kKXPixelU8, 0), field(6, 4, 2, kKXPixelFloat, 0);
    RowRamp(src);
    FillImage(field, [](int x, int, int c) { return c ? 0.0f : 0.5f * x; });
    const auto before = ImageBytes(field);
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.0f, 0.0f);
    EXPECT_EQ(ImageBytes(field), before);
    // Every vector becomes (-cos phi, sin phi), phi = its angle + 180 degrees + the rotation, at
    // unit length: a rotation of 180 mirrors (x, 0) to (-1, 0), one of 90 gives (0, -1).
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.0f, 180.0f);
    for (int x = 0; x < 6; ++x) {
        EXPECT_NEAR(GetComponent(field, x, 2, 0), -1.0f, 1e-5f) << x;
        EXPECT_NEAR(GetComponent(field, x, 2, 1), 0.0f, 1e-5f) << x;
    }
    FillImage(field, [](int x, int, int c) { return c ? 0.0f : 0.5f * x; });
    KXVectorTraceBlurRGBA8(&dst, &src, &field, 1.0f, 90.0f);
    EXPECT_NEAR(GetComponent(field, 3, 1, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(GetComponent(field, 3, 1, 1), -1.0f, 1e-5f);
}

TEST(TraceBlur, AnglesWalkByTheirDirection)
{
    KXImage src(8, 5, 4, kKXPixelU8, 1), dst(8, 5, 4, kKXPixelU8, 0), angles(8, 5, 1, kKXPixelFloat, 0);
    RowRamp(src);
    // Angle 0, offset 0: one pixel to the left per step.
    Uniform(angles, 0.0f);
    dst.AngleTraceBlurRGBA8(&src, &angles, 2.0f, 0.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(dst, 5, 2, c), Rounded(5, c, {4, 3}));
    // An offset of 180 degrees walks right; 127.5 (half a turn) with -180 walks left again.
    dst.AngleTraceBlurRGBA8(&src, &angles, 2.0f, 180.0f);
    EXPECT_EQ(GetComponent(dst, 2, 2, 1), Rounded(2, 1, {3, 4}));
    Uniform(angles, 127.5f);
    dst.AngleTraceBlurRGBA8(&src, &angles, 2.0f, -180.0f);
    EXPECT_EQ(GetComponent(dst, 5, 2, 1), Rounded(5, 1, {4, 3}));
    // 90 degrees steps to the next row: the rows are alike, so nothing changes.
    Uniform(angles, 63.75f);
    dst.AngleTraceBlurRGBA8(&src, &angles, 3.0f, 0.0f);
    EXPECT_EQ(ImageBytes(dst), ImageBytes(src));
}

TEST(TraceBlur, ImagesThatDoNotFitChangeNothing)
{
    KXImage src(6, 4, 4, kKXPixelU8, 0), field(6, 4, 2, kKXPixelFloat, 0), angles(6, 4, 1, kKXPixelFloat, 0);
    FillNoise(src, 1);
    Uniform(field, 1.0f, 0.0f);
    KXImage d16(6, 4, 4, kKXPixelU16, 0), d3(6, 4, 3, kKXPixelU8, 0), dWide(7, 4, 4, kKXPixelU8, 0);
    KXImage dst(6, 4, 4, kKXPixelU8, 0), field3(6, 4, 3, kKXPixelFloat, 0), fieldSmall(6, 3, 2, kKXPixelFloat, 0);
    KXImage angles2(6, 4, 2, kKXPixelFloat, 0), angles8(6, 4, 1, kKXPixelU8, 0);
    for (KXImage* d : {&d16, &d3, &dWide, &dst}) FillNoise(*d, 7);
    const auto b16 = ImageBytes(d16), b3 = ImageBytes(d3), bw = ImageBytes(dWide), b = ImageBytes(dst);
    KXVectorTraceBlurRGBA8(&d16, &src, &field, 2, 0);
    KXVectorTraceBlurRGBA8(&d3, &src, &field, 2, 0);
    KXVectorTraceBlurRGBA8(&dWide, &src, &field, 2, 0);
    KXVectorTraceBlurRGBA8(&dst, &src, &field3, 2, 0);
    KXVectorTraceBlurRGBA8(&dst, &src, &fieldSmall, 2, 0);
    KXVectorTraceBlurRGBA8(&dst, nullptr, &field, 2, 0);
    dst.AngleTraceBlurRGBA8(&src, &angles2, 2, 0);
    dst.AngleTraceBlurRGBA8(&src, &angles8, 2, 0);
    d16.AngleTraceBlurRGBA8(&src, &angles, 2, 0);
    EXPECT_EQ(ImageBytes(d16), b16);
    EXPECT_EQ(ImageBytes(d3), b3);
    EXPECT_EQ(ImageBytes(dWide), bw);
    EXPECT_EQ(ImageBytes(dst), b);
}

}  // namespace trace_blur_test
