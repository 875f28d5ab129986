#pragma once
// The corner pin's guides, drawn into its canvas before the warp. Each line is clipped to the
// canvas it is drawn on: a corner far outside the image costs no more than one inside it.
#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxdraw.h"

// The frame of dst (its edges and diagonals, cyan, 1.5 wide) and an inner frame one pixel in
// (white, 1 wide).
void KXDrawPinFrameGuides(KXImage* canvas, const KXImage* dst, KXPlotFunc plot);

// The quad's four edges and two diagonals (cyan, 1.5 wide); corners in the y-up frame of dst.
void KXDrawPinQuadGuides(KXImage* canvas, const KXImage* dst, const float x[4], const float y[4], KXPlotFunc plot);
