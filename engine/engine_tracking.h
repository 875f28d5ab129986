#pragma once
// Drawing of tracking points: plotters that blend a colour into one pixel with a coverage.
#include "imagelib/core/kximage.h"

void PlotOverlayPixel8(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                       unsigned char coverage);
void PlotOverlayPixel16(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                        unsigned char coverage);
void PlotOverlayPixelFloat(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                           unsigned char coverage);

// An image with the component positions of red, green, blue and alpha in its pixels.
struct OverlayCanvas {
    KXImage* image;
    int posR, posG, posB, posA;
    void Plot(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char coverage);
    // Plot callback form: the target is the canvas.
    static void PlotFunc(void* canvas, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char coverage);
};
