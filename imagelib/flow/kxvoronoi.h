#pragma once
// Nearest-seed (Voronoi) fill. Four raster passes propagate the coordinates of the nearest seed
// pixel between neighbours into a seed map: a 2-channel 16-bit image of the image's size whose
// pixel holds the x and y of its nearest seed, (65535, 65535) meaning none. Images are at most
// 65535 pixels wide and high.
#include <cstdint>

#include "imagelib/core/kximage.h"

const uint16_t kKXNoSeed = 65535;

// Jitter tables: two arrays of `count` (at least 1) entries each.
struct KXVoronoiJitterTables {
    const float* xTable;
    const float* yTable;
    unsigned count;
};

// Fills every pixel whose hole-mask value is not 0 (NaN included) with the value of its
// nearest pixel whose mask value is 0. The mask is 1 channel of 8-bit, 16-bit or float pixels.
void KXVoronoiFill(KXImage* image, const KXImage* mask);
// The same; for 16-bit and float masks the seeds of the filled pixels are first moved by the
// tables (nothing moves when the amount is 0 or there are no tables).
void KXVoronoiFillJittered(KXImage* image, const KXImage* mask, float amount, const KXVoronoiJitterTables* tables);

// Seed map of a saturated mask: pixels equal to 255, 65535 or the largest finite float are the
// ones to reach, every other pixel is a seed. Both scratch images are 2-channel 16-bit of the
// mask's size. Inputs that fail the checks leave every image unchanged.
void KXVoronoiSeedMap(KXImage* seedMap, const KXImage* mask, KXImage* passScratch, KXImage* resultScratch);

// The four passes and their merge for a hole mask of pixel type T (uint8_t, uint16_t, float).
template <class T>
void KXVoronoiPropagate(const KXImage* image, const KXImage* mask, KXImage* seedMap);

// Keeps, per pixel, the nearer of the two seeds; ties keep the seed map's. Row-parallel.
void KXVoronoiMerge(KXImage* seedMap, const KXImage* candidate);

// Copies into every pixel the value of the pixel its seed names, in raster order, in place.
void KXVoronoiCopySeeds(KXImage* image, const KXImage* seedMap);

// Moves the seeds of the pixels to be filled (hole-mask value not 0) by the tables.
template <class T>
void KXVoronoiJitter(KXImage* seedMap, const KXImage* mask, float amount, const KXVoronoiJitterTables* tables);
