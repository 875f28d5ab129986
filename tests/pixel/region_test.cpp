/*
 * Checks the region type that places an image, or a window of it, in a shared coordinate space,
 * and the copy and paste built on it. The first tests cover the region alone: its derived fields,
 * and the conversion of a rectangle to local coordinates. The overlap tests then fix which block
 * two regions have in common, as a destination corner, a source corner and a size. The last test
 * moves real pixels with such regions, using images smaller than the regions claim.
 */
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxregion.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace region_test
{

using V = std::vector<float>;

namespace
{

KXRegion Region(int w, int h, int originX = 0, int originY = 0)
{
    KXRegion r;
    r.SetFullSize(w, h);
    r.originX = originX;
    r.originY = originY;
    return r;
}

// Writes the window fields directly instead of through SetRect, so isPartial, windowLastX and
// windowLastY are not updated here.
KXRegion Windowed(int w, int h, int wx, int wy, int ww, int wh)
{
    KXRegion r = Region(w, h);
    r.hasWindow = 1;
    r.windowX = wx;
    r.windowY = wy;
    r.windowWidth = ww;
    r.windowHeight = wh;
    return r;
}

// dstX, dstY, srcX, srcY, width, height and the status.
std::vector<int> Overlap(const KXRegion* d, const KXRegion* s)
{
    // The -1 start values make an output that was never set show up, since no expected list
    // contains -1.
    std::vector<int> o(6, -1);
    const int status = KXRegionOverlap(d, s, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
    o.push_back(status);
    return o;
}

}  // namespace

TEST(Region, DefaultAndSetters)
{
    KXRegion r;
    EXPECT_EQ(r.fullWidth, 65);
    EXPECT_EQ((std::vector<int>{r.windowX, r.windowY, r.windowWidth, r.windowHeight, r.windowLastX, r.lastY}),
              (std::vector<int>{0, 0, 65, 65, 64, 64}));
    EXPECT_FLOAT_EQ(r.pixelWidth, 0.015384615f);
    EXPECT_EQ(r.isPartial, 0);
    EXPECT_EQ(r.aspect, 1.0f);
    EXPECT_EQ(r.lastXf, 64.0f);
    EXPECT_EQ(r.refWidth, 64);

    r.SetFullSize(200, 100);
    // The edges are fractions of the full size: x runs from 0.1 x 200 = 20 to 0.6 x 200 = 120,
    // giving width 100 and last column 119.
    r.SetRect(0.1f, 0.2f, 0.6f, 0.7f);
    EXPECT_EQ(r.isPartial, 1);
    EXPECT_EQ(r.aspect, 0.5f);
    EXPECT_EQ((std::vector<int>{r.windowX, r.windowY, r.windowWidth, r.windowHeight, r.windowLastX, r.windowLastY}),
              (std::vector<int>{20, 20, 100, 50, 119, 69}));
    r.SetRect(-0.0125f, 0, 1, 1);  // -2.5 rounds away from zero
    EXPECT_EQ(r.windowX, -3);
    // A rectangle covering the full size clears isPartial again, so the flag follows the latest
    // call.
    r.SetRect(0, 0, 1, 1);
    EXPECT_EQ(r.isPartial, 0);
    EXPECT_EQ((std::vector<int>{r.windowX, r.windowWidth, r.windowLastY}), (std::vector<int>{0, 200, 99}));
}

TEST(Region, ToLocal)
{
    KXRegion r = Region(100, 50);
    // A rectangle that starts left of the region is not clipped to its visible part: it collapses
    // to a tiny one at the origin, although columns 0 to 20 would lie inside.
    KXRegionRect a = {-5, 10, 20, 30};
    r.ToLocal(a);
    EXPECT_EQ((V{a.x0, a.y0, a.x1, a.y1}), (V{0, 0, 1e-7f, 1e-7f}));
    KXRegionRect b = {0, 0, 150, 20};
    r.ToLocal(b);
    EXPECT_EQ((V{b.x0, b.y0, b.x1, b.y1}), (V{0, 0, 100, 20}));
    KXRegion moved = Region(100, 50, 10, 5);
    // The origin is subtracted first, so the corner (12, 6) becomes (2, 1). The bottom 51 is the
    // local top 1 plus the full height 50: the extent is limited, not the far edge.
    KXRegionRect c = {12, 6, 22, 60};
    moved.ToLocal(c);
    EXPECT_EQ((V{c.x0, c.y0, c.x1, c.y1}), (V{2, 1, 12, 51}));  // height 55 cut to 50 + 1
}

TEST(Region, Overlap)
{
    const KXRegion plain = Region(100, 50), full = Region(100, 100);
    const KXRegion window = Windowed(100, 100, 20, 30, 50, 40);
    const KXRegion shifted = Region(100, 100, 10, 0), far = Region(100, 100, -60, 0), before = Region(100, 100, 60, 0);
    const KXRegion small = Windowed(100, 100, 0, 0, 10, 10), apart = Windowed(100, 100, 50, 50, 10, 10);
    struct Case {
        const KXRegion *dst, *src;
        std::vector<int> expected;  // dstX, dstY, srcX, srcY, width, height, status
    };
    // A source window lands at its own position minus the destination's origin. For shifted that
    // is 20 - 10 = 10. For before it is 20 - 60 = -40, so 40 columns are dropped, leaving source
    // column 60 and width 10.
    const Case cases[] = {
        {&plain, &plain, {0, 0, 0, 0, 100, 50, 0}},
        {&full, &window, {20, 30, 20, 30, 50, 40, 0}},
        {&shifted, &window, {10, 30, 20, 30, 50, 40, 0}},
        {&far, &window, {80, 30, 20, 30, 20, 40, 0}},    // clipped at the destination's right edge
        {&before, &window, {0, 30, 60, 30, 10, 40, 0}},  // starts before the destination: skipped
        {&small, &apart, {0, 0, 0, 0, 0, 0, 0}},         // apart: an empty rectangle
    };
    for (const Case& k : cases) EXPECT_EQ(Overlap(k.dst, k.src), k.expected);
    // No region: the outputs are still set, to an empty rectangle.
    EXPECT_EQ(Overlap(nullptr, &plain), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Overlap(&plain, nullptr), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
}

TEST(Region, CopyAndPasteStayInsideBothImages)
{
    // The regions describe 100 x 100 images placing the source at (3, 2), but the real images
    // are smaller: only the part inside both is written.
    const KXRegion dstRegion = Region(100, 100, -3, -2), srcRegion = Region(100, 100);
    // The pixel checks below rely on this placement, so the test stops here if it is wrong.
    ASSERT_EQ(Overlap(&dstRegion, &srcRegion), (std::vector<int>{3, 2, 0, 0, 97, 98, 0}));
    for (int paste : {0, 1}) {
        // Size 8 holds the whole 4 x 4 source; size 5 cuts it to columns 3 to 4 and rows 2 to 4.
        for (int dstSize : {8, 5}) {
            PaddedImage dst(dstSize, dstSize, 4, kKXPixelU8, paste, 16);
            KXImage src(4, 4, 4, kKXPixelU8, 0);
            FillImage(*dst.image, [](int, int, int) { return 7.0f; });
            // Each source pixel has its own colour, and none equals the background 7, so a shifted
            // or missing pixel is noticed.
            FillImage(src, [](int x, int y, int c) { return c == 3 ? 255.0f : (float)(10 * y + x); });
            EXPECT_EQ(paste ? KXRegionPaste(dst.image, &dstRegion, &src, &srcRegion)
                            : KXRegionCopy(dst.image, &dstRegion, &src, &srcRegion),
                      0);
            EXPECT_TRUE(dst.PaddingIntact());
            for (int y = 0; y < dstSize; ++y)
                for (int x = 0; x < dstSize; ++x) {
                    const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
                    // Undoes the placement: destination (4, 3) holds source (1, 1), which is 11.
                    // Outside the block the value is not used.
                    const float v = (float)(10 * (y - 2) + (x - 3));
                    EXPECT_EQ(Pixel(*dst.image, x, y), in ? (V{v, v, v, 255}) : (V{7, 7, 7, 7}))
                        << paste << " " << dstSize << " at " << x << "," << y;
                }
        }
    }
    // A null region or images of different pixel types: nothing is copied.
    KXImage dst(4, 4, 4, kKXPixelU8, 0), src(4, 4, 4, kKXPixelU8, 0), src16(4, 4, 4, kKXPixelU16, 0);
    FillImage(dst, [](int, int, int) { return 7.0f; });
    FillImage(src, [](int, int, int) { return 1.0f; });
    const KXRegion r4 = Region(4, 4);
    // These calls also return 0, so the status cannot tell that nothing was copied; the pixel
    // check does.
    EXPECT_EQ(KXRegionCopy(&dst, nullptr, &src, &r4), 0);
    EXPECT_EQ(KXRegionCopy(&dst, &r4, &src16, &r4), 0);
    EXPECT_EQ(KXRegionPaste(&dst, &r4, &src, nullptr), 0);
    EXPECT_EQ(Pixel(dst, 3, 3), (V{7, 7, 7, 7}));
    // The same images with both regions given do copy, which shows that the calls above were
    // stopped by their arguments and not by the setup.
    EXPECT_EQ(KXRegionCopy(&dst, &r4, &src, &r4), 0);
    EXPECT_EQ(Pixel(dst, 3, 3), (V{1, 1, 1, 1}));
}

}  // namespace region_test
