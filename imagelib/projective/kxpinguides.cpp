// The corner pin's guides. The canvas is also the clip: the plotters drop every pixel outside it,
// so clipping changes no pixel, only how many the traversal visits.
#include "imagelib/projective/kxpinguides.h"

void KXDrawPinFrameGuides(KXImage* canvas, const KXImage* dst, KXPlotFunc plot)
{
    const float w1 = (float)(dst->width - 1), h1 = (float)(dst->height - 1);
    const float cyan[6][4] = {{0, 0, w1, h1}, {0, h1, w1, 0},  {0, 0, w1, 0},
                              {0, 0, 0, h1},  {0, h1, w1, h1}, {w1, h1, w1, 0}};
    for (const auto& l : cyan) KXDrawThickLine(canvas, l[0], l[1], l[2], l[3], 1.5f, 0, 255, 255, plot, canvas);
    const float white[4][4] = {
        {1, 1, w1 - 1, 1}, {1, 1, 1, h1 - 1}, {1, h1 - 1, w1 - 1, h1 - 1}, {w1 - 1, h1 - 1, w1 - 1, 0}};
    for (const auto& l : white) KXDrawThickLine(canvas, l[0], l[1], l[2], l[3], 1.0f, 255, 255, 255, plot, canvas);
}

void KXDrawPinQuadGuides(KXImage* canvas, const KXImage* dst, const float x[4], const float y[4], KXPlotFunc plot)
{
    const float h = (float)dst->height;
    static const int kLines[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
    for (const auto& l : kLines)
        KXDrawThickLine(canvas, x[l[0]], h - y[l[0]], x[l[1]], h - y[l[1]], 1.5f, 0, 255, 255, plot, canvas);
}
