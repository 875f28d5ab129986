#pragma once
// Surface normals of a height field. The height field is read as the uniform cubic B-spline
// surface whose control points are the pixel grid (one pixel = one unit) with the heights as the
// third coordinate; every pixel takes the normal of that surface at its own position.
#include "imagelib/core/kximage.h"

// One 4 x 4 patch of control points (x, y, z), p[j][i] with j the row and i the column, and the
// parameters (u, v) in [0, 1] at which it is evaluated.
struct KXBSplinePatch {
    float u;
    float v;
    float p[4][4][3];
};

// The unit normal of a patch and its two tangents dS/du and dS/dv.
struct KXBSplineNormal {
    float normal[3];
    float su[3];
    float sv[3];
};

// Normal and tangents of `patch` at (u, v). The tangents never vanish on a grid patch (their
// x and y parts are the grid's unit steps), so the normal is always defined there.
KXBSplineNormal KXBSplinePatchNormal(float u, float v, const KXBSplinePatch& patch);

// Blends the normals of the height field (channel 0 as 32-bit float heights) into channels 0 to 2
// of `normals` (float, 3 or more channels; further channels are kept): c := c + (n - c) x amount.
// `option` is not used. Bad arguments write one line on standard error and change nothing: a
// normals image that is not float, one of fewer than 3 channels, and images that differ in size,
// are narrower or lower than 3 pixels or whose height field is not float. Runs on the calling
// thread.
void KXAddNormalsFromHeightField(KXImage* normals, const KXImage* heightField, int option, float amount);
