// Preparation passes of the anisotropic lookup over its float uv image: conversion to texture
// pixels, scaling, tear detection and the level of detail.
#include <cmath>
#include <cstdint>

#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

// 1 / (n - 1) in single precision; an axis of one pixel has the factor 0.
float InverseLast(int n) { return n > 1 ? 1.0f / (float)(n - 1) : 0.0f; }

// Runs body(p) on every pixel of the uv image's rows whose alpha is above 0 (NaN is not).
template <class Body>
void EachCoveredPixel(KXImage* uv, Body&& body)
{
    // Rows run in parallel, first and last both included, so the body may change only the pixel it
    // is handed.
    QNMP_ParallelRows(uv->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* p = uv->RowAs<float>(y);
            for (int x = 0; x < uv->width; ++x, p += 4)
                if (p[3] > 0.0f) body(p);
        }
    });
}

}  // namespace

// The explicit float argument selects the template; a plain call would resolve to this function
// again and recurse without end.
void UVMapGradient(float* dxOut, float* dyOut, int channel, const KXImage* uv, int x, int y, int maxX, int maxY)
{
    UVMapGradient<float>(dxOut, dyOut, channel, uv, x, y, maxX, maxY);
}

void UVMapToPixels(KXImage* uv, const KXImage* texture)
{
    const float lastU = (float)(texture->width - 1), lastV = (float)(texture->height - 1);
    EachCoveredPixel(uv, [&](float* p) {
        const float u = p[0] * lastU, v = p[1] * lastV;
        // Only the upper end is capped; a negative coordinate stays negative until the tiling
        // clamps it. With a texture 101 pixels wide, 0.5 becomes 50 and 1.2 becomes 100, not 120.
        p[0] = u > lastU ? lastU : u;
        p[1] = v > lastV ? lastV : v;
    });
}

// Works in place, so successive calls multiply up: the lookup scales by the repeats, then by 1 /
// (W - 1). With 101 pixels and 3 repeats, 50 becomes 150 for the level of detail and then 1.5,
// halfway through the second repeat.
void UVMapScale(KXImage* uv, float factorU, float factorV)
{
    EachCoveredPixel(uv, [&](float* p) {
        p[0] = p[0] * factorU;
        p[1] = p[1] * factorV;
    });
}

void UVMapDetectTears(const KXImage* dst, KXImage* mask, const KXImage* uv, const KXImage* texture, float threshold)
{
    const int t = dst->pixelType;
    if (t != kKXPixelU8 && t != kKXPixelU16 && t != kKXPixelFloat) return;
    const float perWidth = InverseLast(texture->width), perHeight = InverseLast(texture->height);
    const int maxX = uv->width - 1, maxY = uv->height - 1;
    QNMP_ParallelRows(uv->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* p = uv->RowAs<const float>(y);
            uint8_t* out = mask->Row(y);
            for (int x = 0; x <= maxX; ++x, p += 4) {
                if (p[3] < 0.5f) {
                    out[x] = 0;
                    continue;
                }
                float dudx, dudy, dvdx, dvdy;
                UVMapGradient(&dudx, &dudy, 0, uv, x, y, maxX, maxY);
                UVMapGradient(&dvdx, &dvdy, 1, uv, x, y, maxX, maxY);
                // The gradient is in texture pixels, and the factor makes the threshold
                // independent of the texture's size: a change of 60 pixels in a width of 101 is
                // 0.6, a tear at threshold 0.5. An axis of one pixel contributes 0.
                const float su = std::sqrt(dudx * dudx + dudy * dudy) * perWidth;
                const float sv = std::sqrt(dvdx * dvdx + dvdy * dvdy) * perHeight;
                const float larger = su > sv ? su : sv;
                out[x] = larger < threshold ? 0 : 255;
            }
        }
    });
}

int UVMapAnisoEdgeMode(float tiles, unsigned char mirror)
{
    // Negated so that NaN also takes this branch. Mirroring matters only beyond one repeat, as in
    // the tiling itself.
    if (!(tiles > 1.0f)) return kKXEdgeRenormalise;
    return mirror ? kKXEdgeMirror : kKXEdgeWrap;
}

namespace {

// The neighbours' distances of one pixel, in single precision; a neighbour counts when it lies
// inside, has a non-zero alpha that is a number and, when `offTear` is asked for, is no tear.
struct NeighbourDistances {
    float sum = 0.0f;
    float count = 0.0f;
};

NeighbourDistances Distances(const UVMapAnisoLodArgs& a, int x, int y, const float* centre, bool offTear)
{
    NeighbourDistances d;
    const KXImage& uv = *a.uv;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || nx >= uv.width || ny < 0 || ny >= uv.height) continue;
            const float* n = reinterpret_cast<const float*>(uv.PixelAddress(nx, ny));
            if (n[3] == 0.0f || std::isnan(n[3])) continue;
            if (offTear && a.tearMask->Row(ny)[nx] != 0) continue;
            const float eu = n[0] - centre[0], ev = n[1] - centre[1];
            // Diagonal neighbours are 1.414 pixels away. Where a step along either axis moves 2
            // texture pixels, straight neighbours give 2 and diagonal ones 2.83 / 1.414, also 2.
            const float w = (dx != 0 && dy != 0) ? 1.4142135f : 1.0f;
            d.sum = d.sum + std::sqrt(eu * eu + ev * ev) / w;
            d.count = d.count + 1.0f;
        }
    return d;
}

}  // namespace

// Has to run between the two scalings, while coordinates are texture pixels times the repeats. It
// reads neighbouring rows that other bands may own, so the uv image and the mask must not change
// during the pass.
void UVMapAnisoLod(int, bool, int firstRow, int lastRow, void* args)
{
    const UVMapAnisoLodArgs& a = *static_cast<const UVMapAnisoLodArgs*>(args);
    const float lastLevel = (float)(a.mipMap->levelCount - 1);
    for (int y = firstRow; y <= lastRow; ++y) {
        const float* p = a.uv->RowAs<const float>(y);
        float* out = a.lodImage->RowAs<float>(y);
        for (int x = 0; x < a.lodImage->width; ++x, p += 4) {
            if (std::fabs(p[3]) < 1e-8f) {
                out[x] = 0.0f;
                continue;
            }
            NeighbourDistances d = Distances(a, x, y, p, true);
            if (d.count == 0.0f) d = Distances(a, x, y, p, false);
            if (d.count == 0.0f) {
                out[x] = lastLevel;
                continue;
            }
            // A mean distance of 4 gives level 2 before the bias. A mean of 0 gives minus
            // infinity, which the next line turns into 0.
            float level = (float)std::log2((double)(d.sum / d.count)) + *a.lodBias;
            if (level < 0.01f) level = 0.0f;
            if (level > lastLevel) level = lastLevel;
            out[x] = level;
        }
    }
}
