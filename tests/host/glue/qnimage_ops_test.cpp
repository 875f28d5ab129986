/*
 * Runs QNImage's pixel operations on tiny images whose results can be worked out by hand. The
 * pixels sit in a KXImage and a QNImage handle wraps the same memory, so an operation goes in
 * through the handle and its result is read back from the image. Null and empty handles are passed
 * as well, since the two are answered differently.
 */
#include <gtest/gtest.h>

#include "imagelib/core/qnimage.h"
#include "tests/support/fixtures.h"

namespace qnimage_ops_test
{

namespace {
struct Wrapped {
    // Four channels are wrapped as RGBA, any other count as a single channel. The handle refers to
    // img's pixels, so img has to be built first.
    Wrapped(int w, int h, int ch, int type) : img(w, h, ch, type, 0)
    {
        h_.Allocate();
        if (ch == 4)
            h_.SetImageRGBA(img.data, w, h, img.rowBytes, 1, type);
        else
            h_.SetImage1Channel(img.data, w, h, img.rowBytes, 1, type);
    }
    // Declared before the handle, so it is destroyed after it and the wrapped pixels outlive their
    // wrapper.
    KXImage img;
    QNImage h_;
};
}  // namespace

TEST(HandleOps, FillPremultiplyAndScale)
{
    Wrapped rgba(3, 2, 4, kKXPixelU8), alpha(3, 2, 1, kKXPixelU8);
    EXPECT_EQ(QNImage::Fill(&rgba.h_, 1, 0, 0, 1), 0);
    EXPECT_EQ(GetComponent(rgba.img, 2, 1, 0), 255);
    EXPECT_EQ(QNImage::Fill(&alpha.h_, 0.5f, 1, 1, 1), 0);  // only r for one channel
    // 0.5 * 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(GetComponent(alpha.img, 0, 0, 0), 128);
    QNImage empty;
    // An empty handle is no error and returns 0, whereas the null handle below is refused.
    EXPECT_EQ(QNImage::Fill(&empty, 1, 1, 1, 1), 0);
    EXPECT_EQ(QNImage::Premultiply(nullptr, 2), kKXErrInput);
    std::vector<uint8_t> before = ImageBytes(rgba.img);
    EXPECT_EQ(QNImage::Premultiply(&rgba.h_, 3), 0);
    EXPECT_EQ(ImageBytes(rgba.img), before);
    Wrapped s16(2, 2, 4, kKXPixelU16);
    EXPECT_EQ(QNImage::ScaleShort(&s16.h_, 0.0f), 0);
    // Alpha ends at full even with a scale of 0, which takes the colour to 0.
    EXPECT_EQ(GetComponent(s16.img, 1, 1, 3), 65535);
    EXPECT_EQ(GetComponent(s16.img, 1, 1, 0), 0);
    EXPECT_EQ(QNImage::ScaleShort(&rgba.h_, 0.0f), 0);  // 8-bit: untouched
    EXPECT_EQ(GetComponent(rgba.img, 0, 0, 0), 255);
    EXPECT_EQ(QNImage::HasTransparency(nullptr), 1);
}

TEST(HandleOps, CopyFromClipsFloatAndExtractRescales)
{
    Wrapped f(2, 2, 4, kKXPixelFloat), b(2, 2, 4, kKXPixelU8), f2(2, 2, 4, kKXPixelFloat);
    FillImage(f.img, [](int, int, int c) { return c == 0 ? 1.7f : 0.5f; });
    QNImage::CopyFrom(&b.h_, &f.h_);
    // 1.7 is clipped to 1.0 before it becomes 255. The excess is lost, so the copy back to float
    // below gives 1.0.
    EXPECT_EQ(GetComponent(b.img, 0, 0, 0), 255);
    EXPECT_EQ(GetComponent(b.img, 0, 0, 1), 128);
    QNImage::CopyFrom(&f2.h_, &b.h_);
    EXPECT_FLOAT_EQ(GetComponent(f2.img, 0, 0, 0), 1.0f);
    Wrapped m(2, 2, 1, kKXPixelU16);
    QNImage::ExtractChannel(&m.h_, 0, &b.h_, 1);
    // 257 is 65535 / 255, so 8-bit 255 lands exactly on 65535 and the green value 128 becomes
    // 32896.
    EXPECT_EQ(GetComponent(m.img, 0, 0, 0), 128 * 257);
}

TEST(HandleOps, DumpAndCombine)
{
    Wrapped small(20, 20, 4, kKXPixelU8);
    // Dump prints to standard output, so the capture has to span both calls.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QNImage::Dump(&small.h_, true), 1);
    QNImage none;
    EXPECT_EQ(QNImage::Dump(&none, true), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("QNIMAGE W 20 H 20 RB 80 Pix 0 RI 0 AI 3\n"), std::string::npos);
    EXPECT_EQ(out.find("rgba"), std::string::npos);
    EXPECT_NE(out.find("No QN Image \n"), std::string::npos);

    Wrapped t(2, 1, 4, kKXPixelU8), l(2, 1, 4, kKXPixelU8), m(2, 1, 1, kKXPixelU8);
    FillImage(l.img, [](int, int, int) { return 200.0f; });
    FillImage(m.img, [](int x, int, int) { return x == 0 ? 255.0f : 0.0f; });
    EXPECT_EQ(QNImage::CombineLayerWithMatte(0, 0, 2, &t.h_, &l.h_, nullptr, &m.h_, nullptr, nullptr), 0);
    EXPECT_EQ(GetComponent(t.img, 0, 0, 0), 200);
    // The matte stands in for component 0 alone: where it is 0 red drops to 0, while green still
    // takes the layer's 200.
    EXPECT_EQ(GetComponent(t.img, 1, 0, 0), 0);
    EXPECT_EQ(GetComponent(t.img, 1, 0, 1), 200);
    EXPECT_EQ(QNImage::CombineLayerWithMatte(2, 0, 2, &t.h_, &l.h_, nullptr, &m.h_, nullptr, nullptr), kKXErrInput);
    // Component 0 asks for a matte here, so leaving it out is an input error.
    EXPECT_EQ(QNImage::CombineLayerWithMatte(0, 0, 2, &t.h_, &l.h_, nullptr, nullptr, nullptr, nullptr), kKXErrInput);
}

}  // namespace qnimage_ops_test
