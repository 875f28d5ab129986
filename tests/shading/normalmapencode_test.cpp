/*
 * Checks how NormalMapFromNormals turns float normals into pixel codes of each target type. Encode
 * runs it on a single pixel to pin down the arithmetic, and the other tests use whole images for
 * scaling, row order and inputs that must be refused without a write.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace normalmapencode_test
{

using V = std::vector<float>;

namespace {

V Encode(int type, const V& normal)
{
    KXImage target(1, 1, 4, type, 0), normals(1, 1, 3, kKXPixelFloat, 1);
    // No expected code is 3, so a pixel that was not written shows up.
    FillPixels(target, {3, 3, 3, 3});
    SetPixel(normals, 0, 0, normal);
    target.NormalMapFromNormals(&normals);
    return Pixel(target, 0, 0);
}

}  // namespace

TEST(NormalMapEncode, CodesPerPixelType)
{
    // x and y map -1..1 to 0..255 by (n + 1) x 127.5 + 0.5, truncated, so 0 gives 128. z maps 0..1
    // to 0..255 directly, and alpha gets the full value.
    EXPECT_EQ(Encode(kKXPixelU8, {0, 0, 1}), (V{128, 128, 255, 255}));
    EXPECT_EQ(Encode(kKXPixelU16, {0, 0, 1}), (V{32768, 32768, 65535, 65535}));
    EXPECT_EQ(Encode(kKXPixelFloat, {0, 0, 1}), (V{0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(Encode(kKXPixelU8, {-1, 0, 0}), (V{0, 128, 0, 255}));
    EXPECT_EQ(Encode(kKXPixelU8, {1, 0, 0}), (V{255, 128, 0, 255}));
    EXPECT_EQ(Encode(kKXPixelU16, {-1, 1, 0}), (V{0, 65535, 0, 65535}));
    EXPECT_EQ(Encode(kKXPixelFloat, {-1, 1, 0.25f}), (V{0, 1, 0.25f, 1}));
    // Out of range: the low bits of the truncated code, no clamp.
    EXPECT_EQ(Encode(kKXPixelU8, {0, 0, -0.5f}), (V{128, 128, 129, 255}));
    EXPECT_EQ(Encode(kKXPixelU8, {2, -2, 1.5f}), (V{127, 129, 127, 255}));  // 383, -127, 383
    // z gives -0.5 x 65535 + 0.5 = -32767, whose low 16 bits are 65536 - 32767 = 32769.
    EXPECT_EQ(Encode(kKXPixelU16, {0, 0, -0.5f}), (V{32768, 32768, 32769, 65535}));
    EXPECT_EQ(Encode(kKXPixelFloat, {2, 0, -0.5f}), (V{1.5f, 0.5f, -0.5f, 1}));
}

TEST(NormalMapEncode, FloatScalesByBothMaxima)
{
    KXImage target(1, 1, 4, kKXPixelFloat, 0), normals(1, 1, 3, kKXPixelFloat, 0);
    target.maxValue = 2.0f;
    normals.maxValue = 4.0f;
    SetPixel(normals, 0, 0, {0, 1, 1});
    target.NormalMapFromNormals(&normals);
    // u = M / Mn = 0.5, t = 0.5 x M x u = 0.5.
    EXPECT_EQ(Pixel(target, 0, 0), (V{0.5f, 1.0f, 0.5f, 2.0f}));
}

TEST(NormalMapEncode, RowsFollowEachImagesOwnOrder)
{
    KXImage target(3, 4, 4, kKXPixelU8, 1), normals(3, 4, 3, kKXPixelFloat, 0);
    // Channel 1 changes from row to row alone, so rows read in the wrong order change it. At y = 3
    // its code is (-0.75 + 1) x 127.5 + 0.5 = 32.375, stored as 32.
    FillImage(normals, [](int x, int y, int c) { return c == 0 ? 0.25f * x : (c == 1 ? -0.25f * y : 1.0f); });
    target.NormalMapFromNormals(&normals);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(GetComponent(target, x, y, 0), (float)(int)((0.25 * x + 1) * 127.5 + 0.5));
            EXPECT_EQ(GetComponent(target, x, y, 1), (float)(int)((-0.25 * y + 1) * 127.5 + 0.5));
        }
}

TEST(NormalMapEncode, UnusableImagesLeaveTheTarget)
{
    KXImage target(3, 3, 4, kKXPixelU8, 0), normals(3, 3, 3, kKXPixelFloat, 0);
    KXImage wide(4, 3, 3, kKXPixelFloat, 0), n4(3, 3, 4, kKXPixelFloat, 0), n16(3, 3, 3, kKXPixelU16, 0);
    KXImage s8(3, 3, 4, kKXPixelS8, 0), t3(3, 3, 3, kKXPixelU8, 0);
    FillImage(normals, [](int, int, int) { return 0.0f; });
    struct Case {
        KXImage* target;
        const KXImage* normals;
    };
    for (const Case& k : {Case{&target, &wide}, Case{&target, nullptr}, Case{&target, &n4}, Case{&target, &n16},
                          Case{&s8, &normals}, Case{&t3, &normals}}) {
        // The noise is renewed for each case, since one target serves four of them, and the copy
        // must be taken after it.
        FillNoise(*k.target, 5);
        const auto before = ImageBytes(*k.target);
        k.target->NormalMapFromNormals(k.normals);
        EXPECT_EQ(ImageBytes(*k.target), before);
    }
}

}  // namespace normalmapencode_test
