#include <gtest/gtest.h>

#include "engine/render_from_vectors.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace render_from_vectors_test
{

namespace {
struct Handle {
    explicit Handle(KXImage& img)
    {
        h.Allocate();
        h.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
    }
    QNImage h;
};

// 8-bit vector image: code 254 is +max, 127 no motion; alpha 255 valid.
void Vectors(KXImage& v, int codeX, const std::function<bool(int, int)>& valid)
{
    FillImage(v, [&](int x, int y, int c) {
        if (c == 3) return valid(x, y) ? 255.0f : 0.0f;
        return c == 0 ? (float)codeX : 127.0f;
    });
}
}  // namespace

TEST(RenderFromVectors, SmearsAlongDecodedVectorsAndFillsHoles)
{
    KXImage src(40, 20, 4, kKXPixelU8, 0), out(40, 20, 4, kKXPixelU8, 0), vec(40, 20, 4, kKXPixelU8, 0);
    FillImage(src, [](int x, int, int c) { return c == 3 ? 255.0f : (x == 20 ? 250.0f : 0.0f); });  // a bar
    Vectors(vec, 254, [](int x, int y) { return !(x >= 18 && x <= 22 && y >= 8 && y <= 12); });
    Handle o(out), s(src), v(vec);
    CountingMemHooks hooks;
    ASSERT_EQ(RenderFromVectors(&o.h, &s.h, &v.h, 1.0f, 10.0f, 1.0f, 1.0f, 1, nullptr), 0);
    // 11 samples x-5..x+5 along the row: the bar spreads to 250/11 on both sides, the same in
    // the hole (filled from the uniform field around it) as elsewhere
    for (int y : {2, 10})
        for (int x : {15, 18, 25}) EXPECT_NEAR(GetComponent(out, x, y, 0), 250.0 / 11, 1.0) << x << "," << y;
    EXPECT_EQ(GetComponent(out, 12, 10, 0), 0);
    EXPECT_EQ(hooks.Outstanding(), 0);
    // scale x 0: the output is the source
    ASSERT_EQ(RenderFromVectors(&o.h, &s.h, &v.h, 1.0f, 10.0f, 0.0f, 1.0f, 1, nullptr), 0);
    EXPECT_EQ(ImageBytes(out), ImageBytes(src));
}

TEST(RenderFromVectors, RefusesUnsuitableImages)
{
    KXImage src(8, 8, 4, kKXPixelU8, 0), out16(8, 8, 4, kKXPixelU16, 0), vec1(8, 8, 1, kKXPixelU8, 0),
        out(8, 8, 4, kKXPixelU8, 0), vec(8, 8, 4, kKXPixelFloat, 0);
    Handle s(src), o16(out16), o(out), v(vec);
    QNImage v1;
    v1.Allocate();
    v1.SetImage1Channel(vec1.data, 8, 8, 8, 1, 0);
    QNImage empty;
    EXPECT_EQ(RenderFromVectors(nullptr, &s.h, &v.h, 1, 1, 1, 1, 1, nullptr), kKXErrInput);
    EXPECT_EQ(RenderFromVectors(&o16.h, &s.h, &v.h, 1, 1, 1, 1, 1, nullptr), kKXErrInput);
    EXPECT_EQ(RenderFromVectors(&o.h, &s.h, &v1, 1, 1, 1, 1, 1, nullptr), kKXErrInput);
    EXPECT_EQ(RenderFromVectors(&o.h, &s.h, &empty, 1, 1, 1, 1, 1, nullptr), kKXErrInput);
    // a float vector image of another size is accepted
    KXImage bigVec(16, 12, 4, kKXPixelFloat, 0);
    FillImage(bigVec, [](int, int, int c) { return c == 3 ? 1.0f : 0.5f; });
    Handle bv(bigVec);
    EXPECT_EQ(RenderFromVectors(&o.h, &s.h, &bv.h, 1, 1, 1, 1, 1, nullptr), 0);
}

}  // namespace render_from_vectors_test
