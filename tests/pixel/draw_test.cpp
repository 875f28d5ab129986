/*
 * Checks the drawing of thick, soft-edged lines at three levels: the distance from a point to a
 * segment, the coverage handed to a plot callback, and the blending of that coverage into an
 * image. A recording callback stores what is plotted, so coverage can be compared without pixels.
 * The painter tests then read back the image for each pixel type, and make sure that huge, NaN or
 * outside coordinates write nothing beyond its memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "imagelib/pixel/kxdraw.h"
#include "tests/pixel/pixeltest.h"
#include "tests/support/fixtures.h"

namespace draw_test
{

namespace {

// Records every plot call as (x, y) -> coverage; the colour must be the one drawn.
struct Recorder {
    // A pixel plotted twice keeps its last coverage, while calls counts both.
    std::map<std::pair<int, int>, int> cover;
    int calls = 0;
    // -1 can't come from an unsigned char, so it marks that nothing was plotted.
    int r = -1, g = -1, b = -1;
};
void Record(void* target, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c)
{
    // The drawing code passes target through untouched, so it has to point to a Recorder.
    Recorder* rec = static_cast<Recorder*>(target);
    rec->calls++;
    rec->cover[{x, y}] = c;
    rec->r = r;
    rec->g = g;
    rec->b = b;
}

}  // namespace

TEST(Draw, PointSegmentDistance)
{
    struct Case {
        float ax, ay, bx, by, px, py, d;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 5, 3, 3},      // perpendicular
        {0, 0, 10, 0, -3, 4, 5},     // before A: distance to A
        {0, 0, 10, 0, 13, 4, 5},     // beyond B: distance to B
        {2, 2, 2, 2, 5, 6, 5},       // a point segment is a disc
        {0, 0, 0, 4, 3, 2, 3},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(KXPointSegmentDistance(k.ax, k.ay, k.bx, k.by, k.px, k.py), k.d) << k.px << "," << k.py;
    // NaN must come through as NaN and not as some usable distance.
    EXPECT_TRUE(std::isnan(KXPointSegmentDistance(NAN, 0, 1, 1, 0, 0)));
}

TEST(Draw, CoverageOfThinAndThickSegmentsAndDiscs)
{
    Recorder thin;
    // The line reaches t = (width + 1) / 2 from its axis, here 1. The ends get no extra pixel
    // either, as x = 1 is at distance 1. Of the red 0x1FF only the low 8 bits are used.
    KXDrawThickLine(&thin, 2, 5, 8, 5, 1.0f, 0x1FF, 2, 3, Record);
    std::map<std::pair<int, int>, int> expect;
    for (int x = 2; x <= 8; ++x) expect[{x, 5}] = 255;
    EXPECT_EQ(thin.cover, expect);  // nothing at distance 1: d^2 = 1 is not below t^2 = 1
    EXPECT_EQ(thin.r, 0xFF);

    Recorder thick;
    // Width 3 gives t = 2. Coverage is t minus the distance, limited to 1, so both rows at
    // distance 0.5 are full.
    KXDrawThickLine(&thick, 0, 0.5f, 10, 0.5f, 3.0f, 1, 2, 3, Record);
    EXPECT_EQ(thick.cover.at({5, 0}), 255);
    EXPECT_EQ(thick.cover.at({5, 1}), 255);
    EXPECT_EQ(thick.cover.at({5, 2}), 128);   // distance 1.5: (2 - 1.5) x 255 + 0.5
    EXPECT_EQ(thick.cover.at({5, -1}), 128);
    EXPECT_EQ(thick.cover.count({5, 3}), 0u);
    EXPECT_EQ(thick.cover.at({11, 1}), 225);  // round cap beyond B: distance 1.118 to B
    EXPECT_EQ(thick.cover.count({12, 0}), 0u);

    Recorder disc;
    KXDrawThickLineRGBA(&disc, 10, 10, 10, 10, 3.0f, 1, 2, 3, 200, Record);
    std::map<std::pair<int, int>, int> d;
    for (auto p : {std::pair<int, int>{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}}) d[p] = 200;
    // The diagonal neighbours lie at 1.414, so coverage is 0.586 and 200 x 0.586 + 0.5 stores 117.
    // Pixels at distance 2 are left out.
    for (auto p : {std::pair<int, int>{9, 9}, {11, 9}, {9, 11}, {11, 11}})
        d[p] = (int)(200 * (2 - std::sqrt(2.0f)) + 0.5f);  // rim alpha scaled by coverage
    EXPECT_EQ(disc.cover, d);
}

TEST(Draw, WindowIsClippedOnlyWhenAskedAndNeverFromNaNOrHugeCoordinates)
{
    KXImage img(10, 10, 4, kKXPixelU8, 0);
    Recorder open, clipped;
    KXDrawThickLine(&open, 0, 0, 3, 0, 3.0f, 0, 0, 0, Record);
    KXDrawThickLine(&clipped, 0, 0, 3, 0, 3.0f, 0, 0, 0, Record, &img);
    EXPECT_EQ(open.cover.count({-1, 0}), 1u);
    EXPECT_EQ(clipped.cover.count({-1, 0}), 0u);
    for (auto& kv : clipped.cover) {
        EXPECT_GE(kv.first.first, 0);
        EXPECT_GE(kv.first.second, 0);
        // Clipping may only drop pixels; the coverage of those that stay must match the open run.
        EXPECT_EQ(open.cover.at(kv.first), kv.second);
    }

    Recorder huge;
    // The image bounds the loop here, so a line of enormous length costs ten plots.
    KXDrawThickLine(&huge, -1e30f, 5, 1e30f, 5, 1.0f, 0, 0, 0, Record, &img);
    std::map<std::pair<int, int>, int> row;
    for (int x = 0; x < 10; ++x) row[{x, 5}] = 255;
    EXPECT_EQ(huge.cover, row);
    Recorder nan;
    KXDrawThickLine(&nan, NAN, 5, 3, 5, 1.0f, 0, 0, 0, Record);
    KXDrawThickLineRGBA(&nan, 1, 5, 3, 5, NAN, 0, 0, 0, 9, Record);
    // An infinite end draws nothing even when an image is there to clip to.
    KXDrawThickLine(&nan, 1, 5, 3, INFINITY, 1.0f, 0, 0, 0, Record, &img);
    EXPECT_EQ(nan.calls, 0);
}

TEST(Draw, PainterBlendsPerPixelType)
{
    KXImage b(12, 8, 4, kKXPixelU8, 1);
    FillPixels(b, {0, 0, 0, 0});
    // Colour parts are limited to 0 to 1 for integer images, so -2 gives 0 and 0.5 gives 128.
    b.PaintThickLine(2, 3, 8, 3, 1.0f, 1.0f, 0.5f, -2.0f, 1.0f);
    EXPECT_EQ(Pixel(b, 5, 3), (std::vector<float>{255, 128, 0, 255}));
    EXPECT_EQ(Pixel(b, 5, 2), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(b, 9, 3), (std::vector<float>{0, 0, 0, 0}));

    // rim at distance 1.5 of a width-3 line: factor 0.5; 8-bit rounds, 16-bit truncates
    KXImage w(12, 8, 4, kKXPixelU16, 0);
    FillPixels(b, {0, 0, 0, 0});
    FillPixels(w, {0, 0, 0, 0});
    // The axis at 3.5 puts row 4 at distance 0.5, fully covered, and row 5 at 1.5, half covered.
    b.PaintThickLine(0, 3.5f, 11, 3.5f, 3.0f, 1, 1, 1, 1.0f);
    w.PaintThickLine(0, 3.5f, 11, 3.5f, 3.0f, 1, 1, 1, 1.0f);
    EXPECT_EQ(Pixel(b, 5, 4), (std::vector<float>{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(b, 5, 5), (std::vector<float>{128, 128, 128, 128}));
    EXPECT_EQ(Pixel(w, 5, 5), (std::vector<float>{32767, 32767, 32767, 32767}));
    // half opacity in the core: 8-bit q = 128, f = 128 / 255
    FillPixels(b, {0, 0, 0, 0});
    b.PaintThickLine(0, 3, 11, 3, 1.0f, 1, 1, 1, 0.5f);
    EXPECT_EQ(Pixel(b, 4, 3), (std::vector<float>{128, 128, 128, 128}));

    KXImage f(6, 6, 4, kKXPixelFloat, 0);
    FillPixels(f, {0.5f, 0.5f, 0.5f, 0.5f});
    f.PaintThickLine(0, 2, 5, 2, 1.0f, 2, 0, 1, 0.0f);
    // With opacity 0 even a colour of 2 must leave the pixel as it was.
    EXPECT_EQ(Pixel(f, 3, 2), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    f.PaintThickLine(0, 2, 5, 2, 1.0f, 2, 0, 1, 1.0f);
    EXPECT_EQ(Pixel(f, 3, 2), (std::vector<float>{2, 0, 1, 1}));  // float colour is not clamped
    f.PaintThickLine(0, 4, 5, 4, 1.0f, 1, 0, 1, 0.5f);
    // Row 4 is out of reach of the strokes on row 2, so it still starts at 0.5: red is 0.5 x 0.5 +
    // 1 x 0.5 = 0.75, and alpha moves towards 1 in the same way.
    EXPECT_EQ(Pixel(f, 3, 4), (std::vector<float>{0.75f, 0.25f, 0.75f, 0.75f}));
}

TEST(Draw, PainterStaysInsideTheImage)
{
    PaddedImage pad(8, 6, 4, kKXPixelU8, 1, 16);
    pad.image->PaintThickLine(-5, -5, 20, 12, 5.0f, 1, 1, 1, 1.0f);
    // A width of 40 around one point covers far more than the 8 x 6 image.
    pad.image->PaintThickLine(3, 3, 3, 3, 40.0f, 1, 0, 0, 0.7f);
    pad.image->PaintThickLine(-1e30f, 2, 1e30f, 2, 1.0f, 0, 1, 0, 1.0f);
    pad.image->PaintThickLine(NAN, 2, 3, 2, 1.0f, 0, 1, 0, 1.0f);
    EXPECT_TRUE(pad.PaddingIntact());
    // The green comes from the third stroke, at full opacity. The NaN stroke after it must not
    // change it.
    EXPECT_EQ(Pixel(*pad.image, 7, 2), (std::vector<float>{0, 255, 0, 255}));
    // images without four channels are refused
    KXImage rgb(4, 4, 3, kKXPixelU8, 0);
    FillPixels(rgb, {1, 2, 3});
    // At width 9 this line would cover the whole 4 x 4 image if it were drawn.
    rgb.PaintThickLine(0, 0, 3, 3, 9.0f, 1, 1, 1, 1.0f);
    EXPECT_EQ(Pixel(rgb, 2, 2), (std::vector<float>{1, 2, 3}));
}

}  // namespace draw_test
