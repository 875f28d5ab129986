/*
 * Turns a polyline into a chosen number of points at equal arc-length steps, repeating until its
 * segments are nearly equal. ResampleCurve settles the small cases, then runs ResampleUniform,
 * which measures the length and hands the step to the walk in resample. One pass may not be
 * enough, because a chord that cuts a corner is shorter than the arc it spans: a right angle met
 * halfway through a step of 1 gives a chord of about 0.71. Each further pass reads a scratch copy
 * of the output before it.
 */
#include "imagelib/flow/kxcurve.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imagelib/core/qnmem.h"

namespace {

// Distance between two points, the squares summed in single precision.
double SegmentLength(float x0, float y0, float x1, float y1)
{
    float dx = x1 - x0;
    float dy = y1 - y0;
    return std::sqrt((double)(dx * dx + dy * dy));
}

void FillWith(int m, float* outX, float* outY, float x, float y)
{
    for (int k = 0; k < m; ++k) {
        outX[k] = x;
        outY[k] = y;
    }
}

const int kStackPoints = 2048;

}  // namespace

float PolylineLength(int n, const float* x, const float* y)
{
    float length = 0.0f;
    for (int k = 1; k < n; ++k) length = (float)((double)length + SegmentLength(x[k - 1], y[k - 1], x[k], y[k]));
    return length;
}

void resample(float step, int n, const float* x, const float* y, int m, float* outX, float* outY)
{
    const int last = n - 1;
    outX[0] = x[0];
    outY[0] = y[0];
    float cx = x[0], cy = y[0];
    float r = step;
    int i = 0;  // the walk is on the segment from c to input point i + 1
    int j = 0;  // last output slot written
    int code = 0;
    for (;;) {
        double h = SegmentLength(cx, cy, x[i + 1], y[i + 1]);
        // r is the arc length left before the next output is due. For input (0,0), (3,0) with step
        // 1 and m = 4, h is 3, 2, then 1: two points are interpolated and the equal case writes
        // the last.
        if (h > r) {
            ++j;
            double t = r / h;
            outX[j] = (float)(cx + t * (x[i + 1] - cx));
            outY[j] = (float)(cy + t * (y[i + 1] - cy));
            if (j == m - 1) {
                outX[j] = x[last];
                outY[j] = y[last];
                code = 1;
                break;
            }
            cx = outX[j];
            cy = outY[j];
            r = step;
        } else if ((float)h == r) {
            ++j;
            ++i;
            outX[j] = cx = x[i];
            outY[j] = cy = y[i];
            if (i == last || j == m - 1) {
                code = 2;
                break;
            }
            r = step;
        } else {
            // The segment ends before an output is due, so its length comes off r and the next
            // segment supplies the rest.
            ++i;
            if (i == last) {
                ++j;
                outX[j] = x[last];
                outY[j] = y[last];
                code = 3;
                break;
            }
            cx = x[i];
            cy = y[i];
            r = (float)(r - h);
        }
    }
    // A walk that did not end on the last input point in the last slot has lost a step to
    // float error: say so, and give the slots it never reached the curve's end point.
    if (j != m - 1 || outX[j] != x[last] || outY[j] != y[last]) {
        fprintf(stderr, "%s|resample: logic error #%d\n", "blah2", code);
        fprintf(stderr, "ocurve[%d]: (%f %f), rcurve[%d]: (%f %f)\n", last, (double)x[last], (double)y[last], j,
                (double)outX[j], (double)outY[j]);
        FillWith(m - 1 - j, outX + j + 1, outY + j + 1, x[last], y[last]);
    }
}

void ResampleUniform(int n, const float* x, const float* y, int m, float* outX, float* outY)
{
    float length = PolylineLength(n, x, y);
    // Besides coincident points this catches n = 1, for which resample would read x[1] past the
    // input.
    if (length == 0.0f) {
        FillWith(m, outX, outY, x[0], y[0]);
        return;
    }
    resample(length / (float)(m - 1), n, x, y, m, outX, outY);
}

int ResampleCurve(int n, const float* x, const float* y, int m, float* outX, float* outY, double tolerance)
{
    if (m <= 0) return 1;
    if (n <= 0) {  // no input point to copy: the output is defined as the origin
        FillWith(m, outX, outY, 0.0f, 0.0f);
        return 1;
    }
    if (PolylineLength(n, x, y) < 0.001) {
        FillWith(m, outX, outY, x[0], y[0]);
        return 1;
    }
    if (m <= 2) {
        outX[0] = x[0];
        outY[0] = y[0];
        if (m == 2) {
            outX[1] = x[n - 1];
            outY[1] = y[n - 1];
        }
        return 1;
    }

    float stackX[kStackPoints], stackY[kStackPoints];
    KXScratch<float> heapX, heapY;
    float* scratchX = stackX;
    float* scratchY = stackY;
    if (m > kStackPoints) {
        heapX.Allocate((std::size_t)m);
        heapY.Allocate((std::size_t)m);
        scratchX = heapX.get();
        scratchY = heapY.get();
    }

    ResampleUniform(n, x, y, m, outX, outY);
    int passes = 1;
    for (;;) {
        float smin = 0.0f, smax = 0.0f;
        for (int k = 1; k < m; ++k) {
            float dx = outX[k] - outX[k - 1];
            float dy = outY[k] - outY[k - 1];
            float s = dx * dx + dy * dy;
            if (k == 1 || s < smin) smin = s;
            if (k == 1 || s > smax) smax = s;
        }
        // smax is a squared length, so this stops once the longest segment is under about 0.032,
        // and it keeps a zero out of the division below.
        if (smax < 0.001) return 1;
        float q = (float)(std::sqrt((double)smin) / std::sqrt((double)smax));
        if (q >= tolerance) return passes;
        // The walk writes outputs while still reading inputs, so the next pass needs its input in
        // separate arrays.
        std::memcpy(scratchX, outX, sizeof(float) * (std::size_t)m);
        std::memcpy(scratchY, outY, sizeof(float) * (std::size_t)m);
        ResampleUniform(m, scratchX, scratchY, m, outX, outY);
        // The hundredth pass stays in the output arrays but is not measured against the tolerance.
        if (++passes == 100) return -1;
    }
}
