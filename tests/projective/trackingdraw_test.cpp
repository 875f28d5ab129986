// Drawing one tracking set: only the target's pixels are visited, wherever its points lie.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "imagelib/pixel/kxdraw.h"
#include "imagelib/projective/kxplotblend.h"
#include "imagelib/projective/kxtrackingdraw.h"
#include "tests/support/fixtures.h"

namespace trackingdraw_test
{

namespace {

// Counts the pixels handed to it, inside the image or not, and blends those inside.
struct Counted {
    static long calls;
    static KXPlotFunc blend;
    static void Plot(void* target, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c)
    {
        ++calls;
        blend(target, x, y, r, g, b, c);
    }
};
long Counted::calls = 0;
KXPlotFunc Counted::blend = nullptr;

}  // namespace

// An opaque black 15 x 15 target.
struct Opaque : KXImage {
    Opaque() : KXImage(15, 15, 4, kKXPixelU8, 0)
    {
        FillImage(*this, [](int, int, int c) { return c == 3 ? 255.0f : 0.0f; });
    }
};

// A point far off the image (4.7e20, or infinite) visits no pixel outside the 15 x 15 target:
// the call returns at once instead of walking the segment's window off the image.
TEST(TrackingDraw, FarPointsVisitOnlyTheTarget)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> x, y;
    } cases[] = {
        {{4.7e20f}, {7.0f}},
        {{7.0f, 4.7e20f}, {7.0f, 4.7e20f}},
        {{inf, 3.0f}, {2.0f, 9.0f}},
        {{-inf, -inf}, {inf, inf}},
        {{-4.7e20f, 7.0f, 7.0f}, {7.0f, 7.0f, -inf}},
    };
    for (const Case& k : cases) {
        Opaque img;
        Counted::blend = KXPlotBlendFor(&img);
        Counted::calls = 0;
        KXDrawTrackingSet(&img, Counted::Plot, (int)k.x.size(), k.x.data(), k.y.data(), 2.0f, 200, 100, 50);
        EXPECT_LE(Counted::calls, 2 * 15 * 15) << k.x[0] << " " << k.x.size();
    }
}

// Sets partly on the image draw the very pixels the unclipped lines plot there: a cross, a dot
// and a polyline, each running off the image.
TEST(TrackingDraw, ShapesOnTheImageKeepTheirPixels)
{
    struct Case {
        std::vector<float> x, y;
    } cases[] = {
        {{13.2f}, {14.5f}},
        {{0.5f, 0.504f}, {5.0f, 5.0f}},
        {{-4.0f, 7.5f, 20.0f}, {3.0f, 12.0f, -6.0f}},
    };
    const float w = 2.0f;
    for (const Case& k : cases) {
        Opaque clipped, whole;
        const KXPlotFunc plot = KXPlotBlendFor(&whole);
        const int n = (int)k.x.size();
        KXDrawTrackingSet(&clipped, plot, n, k.x.data(), k.y.data(), w, 200, 100, 50);
        if (n == 1) {
            KXDrawThickLine(&whole, k.x[0] - 3 * w, k.y[0], k.x[0] + 3 * w, k.y[0], 1.5f * w, 200, 100, 50, plot);
            KXDrawThickLine(&whole, k.x[0], k.y[0] - 3 * w, k.x[0], k.y[0] + 3 * w, 1.5f * w, 200, 100, 50, plot);
        } else if (n == 2) {
            KXDrawThickLine(&whole, k.x[0], k.y[0], k.x[0], k.y[0], 4 * w, 200, 100, 50, plot);
        } else {
            for (int i = 0; i + 1 < n; ++i)
                KXDrawThickLine(&whole, k.x[i], k.y[i], k.x[i + 1], k.y[i + 1], 1.5f * w, 200, 100, 50, plot);
        }
        EXPECT_EQ(ImageBytes(clipped), ImageBytes(whole)) << n;
        EXPECT_NE(ImageBytes(clipped), ImageBytes(Opaque())) << n;
    }
}

}  // namespace trackingdraw_test
