#pragma once
// The ways the frame interpolation moves a frame along a flow to the wanted time: gathering
// (every output pixel looks back along the flow) or scattering (every source pixel is carried
// forward), each with or without a coverage matte, and the fill of what was left uncovered.
#include "imagelib/core/kximage.h"

class QNIdleAndProgressClass;

// dst := src sampled at x + a * flow(x), edges clamped, bilinear.
void QNTempiroGather(KXImage* dst, const KXImage* src, KXImage* flow, float a);
// As gather without edge clamping; coverage (1-channel 8-bit, frame size) marks with 255 the
// pixels whose source position was found and with 0 the others.
void QNTempiroGatherCovered(KXImage* dst, const KXImage* src, KXImage* flow, float a, KXImage* coverage);
// Every source pixel carried to its position displaced by a * flow, averaged where several land,
// bilinear, grid step 1; the progress is polled for aborts but not moved.
void QNTempiroScatter(KXImage* dst, const KXImage* src, KXImage* flow, float a, QNIdleAndProgressClass* progress);
void QNTempiroScatterCovered(KXImage* dst, const KXImage* src, KXImage* flow, float a, KXImage* coverage,
                             QNIdleAndProgressClass* progress);
// Fills the pixels a coverage matte leaves unmarked from their surroundings; the matte is
// inverted in place (it then marks the holes).
void QNTempiroFillUncovered(KXImage* image, KXImage* coverage, QNIdleAndProgressClass* progress);

// The warp methods: how a frame is moved along a flow.
enum QNTempiroWarpMethod : int {
    kQNTempiroGather = 0,
    kQNTempiroGatherFilled = 1,   // gather with coverage, then the uncovered pixels filled
    kQNTempiroScatterFilled = 2,  // scatter with coverage, then the uncovered pixels filled
    kQNTempiroScatter = 3,
};

// Moves by warp method: 0 gather, 1 gather with coverage then fill, 2 scatter with coverage then
// fill, 3 scatter. `coverage` (used by 1 and 2) is a 1-channel 8-bit image of the frame size.
// Returns false, dst untouched, for any other warp method.
bool QNTempiroMove(KXImage* dst, const KXImage* src, KXImage* flow, float a, int warpMethod, KXImage* coverage,
                   QNIdleAndProgressClass* progress);
