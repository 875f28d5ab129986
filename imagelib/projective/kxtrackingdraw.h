#pragma once
// Drawing the tracking sets of an engine: every set of a range of layers as a cross, a dot or a
// polyline in the colour the engine names, or every point of one layer's sets marked as a pixel.
//
// The engines that keep tracking sets (the motion-blur engine and the retiming engine) lend
// them through the same operations, which the templates below call on any engine type:
//   int  GetTrackingSet(layer, set, frameFrom, frameTo, &count, &x0, &y0, &x1, &y1)
//        0 lends count point pairs, (x0, y0) in frameFrom and (x1, y1) in frameTo
//   void ReleaseTrackingSet(x0, y0, x1, y1)   gives a lent set back
//   void GetOverlayColor(layer, set, frame, &r, &g, &b)
// Each engine counts its sets in its own terms, so the count is asked through a callable
// count(layer, frameFrom, frameTo).
#include "imagelib/core/kximage.h"
#include "imagelib/pixel/kxdraw.h"

// Draws one set's points (x[i], y[i]) with `plot` for a line width w: one point a cross of arms
// 3w (lines 1.5w wide), two points closer than 0.01 in x and y a dot 4w wide, more points (or
// two apart) the polyline through them 1.5w wide; none nothing. Only the target's pixels are
// visited: `plot` gets them with the target.
void KXDrawTrackingSet(KXImage* target, KXPlotFunc plot, int count, const float* x, const float* y, float w,
                       unsigned char r, unsigned char g, unsigned char b);

// Marks (x, y) when 0 <= x <= width - 1 and 0 <= y <= height - 1 and the truncated position lies
// in the image: red and alpha of that pixel := full (255, 65535, 1.0); green and blue unchanged.
// A missing image, one of another pixel type or with fewer than 4 channels is left alone.
void KXMarkTrackingPoint(KXImage* image, float x, float y, int width, int height);

// Draws every set of layers max(a, b) down to min(a, b) at `frame` into `target`. The colour
// starts as (255, 0, 0) and keeps the previous set's when the engine names none. Returns 0, or
// the first non-zero answer of GetTrackingSet at once (that set was not lent).
template <class Engine, class CountQuery>
int KXDrawTrackingSets(Engine& engine, KXImage* target, KXPlotFunc plot, int layerA, int layerB, float frame, float w,
                       CountQuery count)
{
    const int hi = layerA > layerB ? layerA : layerB;
    const int lo = layerA > layerB ? layerB : layerA;
    unsigned char r = 255, g = 0, b = 0;
    for (int layer = hi;; --layer) {
        const int n = count(layer, frame, frame);
        for (int s = 0; s < n; ++s) {
            engine.GetOverlayColor(layer, s, frame, &r, &g, &b);
            int points = 0;
            float *x0 = nullptr, *y0 = nullptr, *x1 = nullptr, *y1 = nullptr;
            const int status = engine.GetTrackingSet(layer, s, frame, frame, &points, &x0, &y0, &x1, &y1);
            if (status != 0) return status;
            KXDrawTrackingSet(target, plot, points, x0, y0, w, r, g, b);
            engine.ReleaseTrackingSet(x0, y0, x1, y1);
        }
        if (layer == lo) break;
    }
    return 0;
}

// Marks both points of every pair of every set of one layer between frameFrom and frameTo, within
// width x height (the engine's frame) and the image (see KXMarkTrackingPoint). A non-zero answer
// of GetTrackingSet is raised as KXErr.
template <class Engine, class CountQuery>
void KXMarkTrackingPoints(Engine& engine, KXImage* image, int layer, float frameFrom, float frameTo, int width,
                          int height, CountQuery count)
{
    const int n = count(layer, frameFrom, frameTo);
    for (int s = 0; s < n; ++s) {
        int points = 0;
        float *x0 = nullptr, *y0 = nullptr, *x1 = nullptr, *y1 = nullptr;
        const int status = engine.GetTrackingSet(layer, s, frameFrom, frameTo, &points, &x0, &y0, &x1, &y1);
        if (status != 0) throw static_cast<KXErr>(status);
        for (int i = 0; i < points; ++i) {
            KXMarkTrackingPoint(image, x0[i], y0[i], width, height);
            KXMarkTrackingPoint(image, x1[i], y1[i], width, height);
        }
        engine.ReleaseTrackingSet(x0, y0, x1, y1);
    }
}
