#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace shiftcopy_test
{

namespace {

// Source pixels carry 1 + x + 100 y; destination pixels start at 9999.
float Code(int x, int y) { return (float)(1 + x + 100 * y); }

// The source pixel that destination pixel (x, y) holds, or -1 (untouched) / -2 (cleared).
struct Expect {
    int dx0, dx1, dy0, dy1;  // destination block
    int sx0, sy0;            // its source origin
    bool cleared;            // the rest was cleared
};

void Check(int dw, int dh, int sw, int sh, int dx, int dy, const Expect& e)
{
    KXImage src(sw, sh, 1, kKXPixelU16, 0), dst(dw, dh, 1, kKXPixelU16, 1);
    FillImage(src, [](int x, int y, int) { return Code(x, y); });
    FillImage(dst, [](int, int, int) { return 9999.0f; });
    dst.ShiftCopyFrom(&src, dx, dy);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            float want = e.cleared ? 0.0f : 9999.0f;
            if (x >= e.dx0 && x <= e.dx1 && y >= e.dy0 && y <= e.dy1) want = Code(e.sx0 + x - e.dx0, e.sy0 + y - e.dy0);
            ASSERT_EQ(GetComponent(dst, x, y, 0), want)
                << dw << "x" << dh << " from " << sw << "x" << sh << " by (" << dx << "," << dy << ") at " << x << ","
                << y;
        }
}

}  // namespace

TEST(ShiftCopy, PlacementByAxis)
{
    Check(10, 10, 10, 10, 3, 0, {3, 9, 0, 9, 0, 0, false});
    Check(10, 10, 10, 10, -3, 0, {0, 6, 0, 9, 3, 0, false});
    Check(10, 10, 10, 10, 0, -4, {0, 9, 0, 5, 0, 4, false});
    Check(10, 10, 4, 4, 1, 0, {4, 7, 3, 6, 0, 0, true});      // off = trunc(4.5 - 1.5) = 3
    Check(6, 6, 4, 4, -3, 0, {0, 1, 1, 4, 2, 0, true});       // cut at the left edge
    Check(10, 10, 4, 4, -5, 0, {0, -1, 0, -1, 0, 0, true});   // beyond the source's width
    Check(10, 10, 4, 4, 3, 0, {6, 9, 3, 6, 0, 0, true});
    Check(3, 10, 3, 20, 0, 0, {0, 2, 0, 9, 0, 5, false});     // off = trunc(9.5 - 4.5) = 5
    Check(3, 10, 3, 20, 0, 2, {0, 2, 2, 9, 0, 0, false});
    Check(3, 10, 3, 20, 0, -2, {0, 2, 0, 7, 0, 12, false});
    Check(10, 10, 10, 10, 10, 0, {0, -1, 0, -1, 0, 0, true});  // out of range: transparent black
    Check(5, 5, 4, 4, -3, 0, {0, -1, 0, -1, 0, 0, true});      // the last source column lands on 0
}

TEST(ShiftCopy, RangeTestAndLayouts)
{
    KXImage big(100, 100, 1, kKXPixelU8, 0), flat(100, 10, 1, kKXPixelU8, 0);
    EXPECT_FALSE(flat.ShiftInRange(&big, 0, 50));
    EXPECT_TRUE(flat.ShiftInRange(&big, 0, 9));
    EXPECT_FALSE(flat.ShiftInRange(&big, 0, -10));
    EXPECT_FALSE(flat.ShiftInRange(&big, -2147483647 - 1, 0));

    // no shift is a plain copy, with conversion of the centred overlap
    KXImage a(4, 4, 4, kKXPixelU8, 0), b(4, 4, 4, kKXPixelU8, 1);
    FillNoise(a, 3);
    b.ShiftCopyFrom(&a, 0, 0);
    EXPECT_EQ(ImageBytes(b), ImageBytes(a));
    // pixels of another size are not copied as bytes
    KXImage w(4, 4, 4, kKXPixelU16, 0);
    FillImage(w, [](int, int, int) { return 7.0f; });
    w.ShiftCopyFrom(&a, 1, 0);
    EXPECT_EQ(GetComponent(w, 3, 3, 3), 7.0f);
    // 4-channel float rows move whole pixels
    KXImage fs(3, 2, 4, kKXPixelFloat, 0), fd(3, 2, 4, kKXPixelFloat, 0);
    FillImage(fs, [](int x, int y, int c) { return (float)(x + 10 * y + 0.25f * c); });
    FillImage(fd, [](int, int, int) { return -1.0f; });
    fd.ShiftCopyFrom(&fs, 1, 1);
    EXPECT_EQ(Pixel(fd, 2, 1), Pixel(fs, 1, 0));
    EXPECT_EQ(Pixel(fd, 0, 1), (std::vector<float>{-1, -1, -1, -1}));
}

}  // namespace shiftcopy_test
