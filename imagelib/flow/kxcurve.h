#pragma once
// Curve resampling: a polyline of n points turned into m points spaced equally along its
// length. Coordinates, lengths and the walk's remaining distance are single precision.

// Length of the polyline (0 for one point or none).
float PolylineLength(int n, const float* x, const float* y);

// One walk along the polyline placing a point every `step` of arc length. Needs n, m >= 2.
// Every one of the m output slots is written: when float error makes the walk end before the
// last slot, the remaining slots receive the last input point (and the walk reports it).
void resample(float step, int n, const float* x, const float* y, int m, float* outX, float* outY);

// One resampling pass: m points at equal arc-length steps (m >= 2).
void ResampleUniform(int n, const float* x, const float* y, int m, float* outX, float* outY);

// Repeats passes on its own output until the shortest output segment is at least `tolerance`
// times the longest. Returns the pass count (1 to 99), 1 for the trivial cases, -1 when 100
// passes did not reach the tolerance. Input and output arrays must not overlap. Throws KXErr 1
// when the scratch for more than 2048 points cannot be had.
int ResampleCurve(int n, const float* x, const float* y, int m, float* outX, float* outY, double tolerance);
