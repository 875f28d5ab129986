#pragma once
// Drawing of tracking points: plotters that blend a colour into one pixel with a coverage.
#include "imagelib/core/kximage.h"
#include "imagelib/projective/kxplotblend.h"

// The overlay blends 16-bit pixels by coverage x 256 / 65535 (never quite the full colour); 8-bit
// and float pixels as the library's plotters do. The plain plotters draw into 3- and 4-channel
// images; a canvas also blends red into 1-channel ones and leaves wider pixels alone.
inline constexpr KXPlotLayout kOverlayRGBA = {0, 1, 2, 3, false, false};
inline constexpr KXPlotFunc PlotOverlayPixel8 = KXPlotBlendPixel<uint8_t, KXCoverageShortScale, kOverlayRGBA>;
inline constexpr KXPlotFunc PlotOverlayPixel16 = KXPlotBlendPixel<uint16_t, KXCoverageShortScale, kOverlayRGBA>;
inline constexpr KXPlotFunc PlotOverlayPixelFloat = KXPlotBlendPixel<float, KXCoverageShortScale, kOverlayRGBA>;

// An image with the component positions of red, green, blue and alpha in its pixels.
struct OverlayCanvas {
    KXImage* image;
    int posR, posG, posB, posA;
    void Plot(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char coverage);
    // Plot callback form: the target is the canvas.
    static void PlotFunc(void* canvas, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char coverage);
};
