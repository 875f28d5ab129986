#include <gtest/gtest.h>

#include "engine/engine_tracking.h"
#include "engine/vorlane3.h"
#include "imagelib/core/qnimage.h"
#include "tests/support/fixtures.h"

namespace engine_ops_test
{

TEST(EngineOps, OverlayPlotter)
{
    KXImage img(2, 2, 4, kKXPixelU8, 0);
    FillImage(img, [](int, int, int c) { return c == 3 ? 255.0f : 0.0f; });
    PlotOverlayPixel8(&img, 0, 0, 255, 255, 255, 128);
    PlotOverlayPixel8(&img, 5, 5, 255, 255, 255, 255);  // outside: nothing
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 128);
    EXPECT_EQ(GetComponent(img, 0, 0, 3), 255);
}

TEST(EngineOps, OverlayPlotterSixteenBitWeight)
{
    // The overlay weighs 16-bit coverage by c x 256 / 65535, so even full coverage stops short
    // of the colour; the library's plotter writes it exactly.
    KXImage img(2, 1, 4, kKXPixelU16, 0);
    FillImage(img, [](int, int, int c) { return c == 3 ? 65535.0f : 0.0f; });
    PlotOverlayPixel16(&img, 0, 0, 255, 255, 255, 255);
    PlotOverlayPixel16(&img, 1, 0, 100, 100, 100, 33);
    EXPECT_EQ(GetComponent(img, 0, 0, 0), 65025);
    EXPECT_EQ(GetComponent(img, 0, 0, 3), 65535);
    EXPECT_EQ(GetComponent(img, 1, 0, 2), 3300);
    KXImage three(1, 1, 3, kKXPixelU16, 0);
    FillImage(three, [](int, int, int) { return 0.0f; });
    PlotOverlayPixel16(&three, 0, 0, 255, 0, 0, 255);
    EXPECT_EQ(GetComponent(three, 0, 0, 0), 65025);
}

TEST(EngineOps, TrackingOverlay)
{
    KXImage img(16, 16, 4, kKXPixelU16, 0);
    FillImage(img, [](int, int, int) { return 0.0f; });
    QNImage h;
    h.Allocate();
    h.SetImageRGBA(img.data, 16, 16, img.rowBytes, 1, kKXPixelU16);
    Vorlane3EasyNoLayers engine;
    // no tracking sets: nothing drawn
    EXPECT_EQ(engine.DrawTrackingOverlay(&h, 0, 1, 0, 1.0f), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(GetComponent(img, x, y, 3), 0);
    // one set of one point: a white cross, at the overlay's 16-bit weight
    float x0[1] = {8}, y0[1] = {8}, x1[1] = {9}, y1[1] = {9};
    engine.backgroundSet = {1, x0, y0, x1, y1};
    EXPECT_EQ(engine.DrawTrackingOverlay(&h, 0, 0, 0, 1.0f), 0);
    EXPECT_EQ(GetComponent(img, 8, 8, 0), 65279);  // covered by both arms: 65025, then closer
    EXPECT_EQ(GetComponent(img, 11, 8, 1), 65025);  // arm of 3
    EXPECT_EQ(GetComponent(img, 10, 10, 3), 0);     // between the arms
}

}  // namespace engine_ops_test
