#pragma once
// Images made from a seed map: glows and ramps of the distance to the nearest seed, the offset
// to it, and 4-channel encodings of the offset with a height. Float results are in 0..255 units
// (0..peak for the glow). The entries taking a single-channel float image use it as its own
// saturated mask: pixels equal to the largest finite float are the ones away from the seeds.
#include "imagelib/core/kximage.h"

// Seed map of the image, then the linear fall-off of `peak` with the distance.
void KXVoronoiGlow(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch, float percent,
                   float peak);
// Seed map, the seed map blurred with the radius, then the fall-off with peak 255.
void KXVoronoiGlowSoft(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch,
                       float percent, float radius);
// Seed map, then every pixel = min(255, 255 / range * percent / 100 * distance).
void KXVoronoiDistance(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch,
                       float percent, float range);
// Pixels above 0 become peak - (d / diagonal) (percent / 100 peak), at least 0; others peak.
void KXVoronoiFalloff(KXImage* image, const KXImage* seedMap, float percent, float peak);
// A ramp of the distance, 0 at the seeds and 255 within about R / 255 of them.
void KXVoronoiDistanceRamp(KXImage* image, const KXImage* seedMap, float percent);
// The offset (seed x - x, seed y - y) into a 2-channel float image, blurred when radius != 0.
void KXVoronoiOffsets(KXImage* image, const KXImage* seedMap, float radius);
// The offset and the height (1-channel float, 0..255) as a unit vector, encoded per pixel type.
void KXVoronoiNormalMap(KXImage* output, const KXImage* seedMap, const KXImage* height);
// The offset and the height encoded as a vector image (8-bit or 16-bit output).
void KXVoronoiVectorImage(KXImage* output, const KXImage* seedMap, const KXImage* height);
