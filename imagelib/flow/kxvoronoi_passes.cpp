/*
 * Builds a seed map by sweeping the mask from its four corners and keeping the nearest result per
 * pixel. Within a sweep a pixel chooses only among the seeds held by neighbours already visited,
 * so the visiting order is part of the algorithm and a sweep cannot be split across rows. The
 * merge has no such dependency and runs in parallel. The first sweep fills the result directly;
 * each later one fills the scratch image and is merged before the next overwrites it.
 */
#include "imagelib/flow/kxvoronoi_passes.h"

#include <cstdint>

#include "imagelib/core/qnmp.h"

namespace {

// Squared distance between a pixel and a seed, in single precision as the passes compare them.
// The coordinates differ by at most 65535 (the no-seed code included), so the float squares
// are finite.
inline float PassDistance(int x, int y, const uint16_t* seed)
{
    float dx = (float)(x - (int)seed[0]);
    float dy = (float)(y - (int)seed[1]);
    return dx * dx + dy * dy;
}

// Exact squared distance for the merge: up to 2 * 65535^2, beyond 32 bits.
inline int64_t ExactDistance(int x, int y, const uint16_t* seed)
{
    int64_t dx = x - (int64_t)seed[0];
    int64_t dy = y - (int64_t)seed[1];
    return dx * dx + dy * dy;
}

// One raster pass: `xStep`/`yStep` give the scan direction; only neighbours already visited
// (horizontal, vertical, then diagonal) are read.
template <class T, class Rule>
void Pass(const KXImage* mask, KXImage* out, int xStep, int yStep)
{
    const int w = mask->width, h = mask->height;
    const int y0 = yStep > 0 ? 0 : h - 1;
    const int x0 = xStep > 0 ? 0 : w - 1;
    // yi counts rows visited while y is the real row, so one loop serves both directions; y -
    // yStep is always the row just finished.
    for (int yi = 0, y = y0; yi < h; ++yi, y += yStep) {
        const T* m = mask->RowAs<const T>(y);
        uint16_t* row = out->RowAs<uint16_t>(y);
        const uint16_t* prevRow = yi > 0 ? out->RowAs<const uint16_t>(y - yStep) : nullptr;
        for (int xi = 0, x = x0; xi < w; ++xi, x += xStep) {
            uint16_t* p = row + 2 * x;
            // A seed names itself whatever its neighbours hold, which starts a new front.
            if (Rule::IsSeed(m[x])) {
                p[0] = (uint16_t)x;
                p[1] = (uint16_t)y;
                continue;
            }
            const uint16_t* cand[3];
            int n = 0;
            if (xi > 0) cand[n++] = row + 2 * (x - xStep);
            if (prevRow) cand[n++] = prevRow + 2 * x;
            if (xi > 0 && prevRow) cand[n++] = prevRow + 2 * (x - xStep);
            // Reached only at the corner where the sweep starts, if that pixel is not a seed.
            if (n == 0) {
                p[0] = p[1] = kKXNoSeed;
                continue;
            }
            const uint16_t* best = cand[0];
            // The distance runs from this pixel to the neighbour's seed, not step by step: at (5,
            // 3), a left neighbour holding seed (1, 3) yields 16.
            float bestD = PassDistance(x, y, best);
            for (int k = 1; k < n; ++k) {
                float d = PassDistance(x, y, cand[k]);
                // The strict comparison lets the earlier candidate win a tie: horizontal, then
                // vertical, then diagonal.
                if (d < bestD) {
                    bestD = d;
                    best = cand[k];
                }
            }
            p[0] = best[0];
            p[1] = best[1];
        }
    }
}

}  // namespace

void KXVoronoiMerge(KXImage* seedMap, const KXImage* candidate)
{
    const int w = seedMap->width;
    // Each row reads and writes nothing outside itself in both images, so blocks of rows are
    // independent. The last index is inclusive.
    QNMP_ParallelRows(seedMap->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint16_t* s = seedMap->RowAs<uint16_t>(y);
            const uint16_t* c = candidate->RowAs<const uint16_t>(y);
            for (int x = 0; x < w; ++x) {
                if (ExactDistance(x, y, c + 2 * x) < ExactDistance(x, y, s + 2 * x)) {
                    s[2 * x] = c[2 * x];
                    s[2 * x + 1] = c[2 * x + 1];
                }
            }
        }
    });
}

template <class T, class Rule>
void KXVoronoiBuildSeedMap(const KXImage* mask, KXImage* pass, KXImage* result)
{
    // Writing the first sweep into the result gives the merges a complete base. Every sweep sets
    // all pixels of its target, so neither image needs clearing.
    Pass<T, Rule>(mask, result, +1, +1);
    Pass<T, Rule>(mask, pass, -1, +1);
    KXVoronoiMerge(result, pass);
    Pass<T, Rule>(mask, pass, -1, -1);
    KXVoronoiMerge(result, pass);
    Pass<T, Rule>(mask, pass, +1, -1);
    KXVoronoiMerge(result, pass);
}

// The definition is in this file, so each mask type and rule pair used elsewhere has to be
// instantiated here.
template void KXVoronoiBuildSeedMap<uint8_t, KXHoleMaskRule>(const KXImage*, KXImage*, KXImage*);
template void KXVoronoiBuildSeedMap<uint16_t, KXHoleMaskRule>(const KXImage*, KXImage*, KXImage*);
template void KXVoronoiBuildSeedMap<float, KXHoleMaskRule>(const KXImage*, KXImage*, KXImage*);
template void KXVoronoiBuildSeedMap<uint8_t, KXSaturatedMaskRule>(const KXImage*, KXImage*, KXImage*);
template void KXVoronoiBuildSeedMap<uint16_t, KXSaturatedMaskRule>(const KXImage*, KXImage*, KXImage*);
template void KXVoronoiBuildSeedMap<float, KXSaturatedMaskRule>(const KXImage*, KXImage*, KXImage*);
