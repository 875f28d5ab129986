#pragma once
// Anisotropic texture lookup through a float uv image: tiling (repeats, mirroring, flips,
// offsets), tears where the coordinates jump between neighbours (such as the seam of a wrapped
// texture), tear pixels filled from the nearest pixels off the tear along the uv gradient, and
// optional mip filtering at a level of detail from the local uv footprint.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/uvmap/kxuvmap_gradient.h"

class KXMipMap;

// The tiling settings every band receives. lodBias (3 blur - 2) is set only when the mip-map is
// built and read only by the level-of-detail pass.
struct UVMapAnisoParams {
    float tilesU;
    float tilesV;
    float offsetU;
    float offsetV;
    uint8_t flipU;
    uint8_t flipV;
    uint8_t mirrorU;
    uint8_t mirrorV;
    float lodBias;
};

// Fills `dst` (4 channels, 8-bit, 16-bit or float) from `texture` (4 channels, the destination's
// pixel type, any size) through `uv` (4-channel float, the destination's size: u and v from 0,
// the first, to 1, the last texture column or row, alpha the coverage). The uv image is
// rewritten in place. tearThreshold is the change of u or v between neighbours, in texture
// widths or heights, from which a pixel is a tear; `tearMask` (1-channel 8-bit of the uv image's
// size, or null) replaces the tear detection. `blur` sets the mip filter's softness (2/3
// neutral). diagnosticView writes u, v, the tears and alpha instead of the lookup. Images that
// do not fit are refused with a message on standard error and KXErr 5, nothing changed; other
// failures are thrown once the work images are freed.
void KXUVMapAniso(KXImage* dst, KXImage* uv, KXImage* texture, float tearThreshold, unsigned char diagnosticView,
                  int32_t reserved, float offsetU, float offsetV, unsigned char flipU, unsigned char flipV,
                  float tilesU, float tilesV, unsigned char mirrorU, unsigned char mirrorV, unsigned char useMipMap,
                  float blur, KXImage* tearMask);

// Preparation passes over the uv image, rows in parallel; a pixel takes part when its alpha is
// above 0. UVMapToPixels: u times (W - 1) and v times (H - 1) of the texture, capped at W - 1
// and H - 1. UVMapScale: u times factorU and v times factorV.
void UVMapToPixels(KXImage* uv, const KXImage* texture);
void UVMapScale(KXImage* uv, float factorU, float factorV);
// Writes 255 into `mask` where a uv pixel of alpha 0.5 or more has a gradient of u (in texture
// widths) or v (in texture heights) of at least `threshold`, 0 elsewhere; the uv coordinates in
// texture pixels. Writes nothing for a destination that is not 8-bit, 16-bit or float.
void UVMapDetectTears(const KXImage* dst, KXImage* mask, const KXImage* uv, const KXImage* texture, float threshold);

// The border rule of the mip-map's blur along one direction: renormalised at the edges with one
// repeat or less, else mirrored or periodic.
int UVMapAnisoEdgeMode(float tiles, unsigned char mirror);

// The level-of-detail band worker (`args` a UVMapAnisoLodArgs), over the rows of the level-of-
// detail image: log2 of the mean distance from a pixel's coordinates to those of its neighbours
// (diagonal ones divided by the square root of 2) plus the bias; neighbours off the tear first,
// all neighbours when none is; the last level when none counts, 0 for a pixel without alpha.
struct UVMapAnisoLodArgs {
    KXImage* lodImage;
    const KXMipMap* mipMap;
    const KXImage* uv;
    const KXImage* texture;
    const KXImage* tearMask;
    const float* lodBias;
};
void UVMapAnisoLod(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);

// What every band of the lookup receives, in this order. mipMap and lodImage are both present
// (trilinear sampling) or both null (bilinear).
struct UVMapAnisoArgs {
    KXImage* dst;
    const KXImage* tearMask;
    const KXImage* uv;
    const KXImage* texture;
    const KXMipMap* mipMap;
    const KXImage* lodImage;
    const UVMapAnisoParams* params;
};

// The band worker (`args` a UVMapAnisoArgs) and the rows of each destination type and sampling.
void UVMapAnisoSlice(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);
void UVMapAnisoRowsU16(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                       const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                       const UVMapAnisoParams* params);
void UVMapAnisoRowsF32(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                       const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                       const UVMapAnisoParams* params);
void UVMapAnisoRowsMipU8(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                         const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                         const UVMapAnisoParams* params);
void UVMapAnisoRowsMipU16(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                          const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                          const UVMapAnisoParams* params);
void UVMapAnisoRowsMipF32(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                          const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                          const UVMapAnisoParams* params);

// Tiling of one coordinate pair: u clamped into 0..tilesU (written back), the repeat's fraction
// taken (odd repeats mirrored on request), flipped, shifted by the offset and wrapped into 0..1,
// then scaled; v alike. Values that cannot be wrapped exactly (2^24 or more, infinite, NaN)
// wrap to 0.
void UVMapWrapCoord(float* outU, float* outV, float* u, float* v, float scaleU, float scaleV, float tilesU,
                    float tilesV, float offsetU, float offsetV, unsigned char flipU, unsigned char flipV,
                    unsigned char mirrorU, unsigned char mirrorV);

// The walk direction of a tear pixel: the gradient of u or v (the larger; v on a tie), scaled so
// that its larger component is +-1 (unchanged when its magnitude is 1e-8 or less).
struct UVMapTearDirection {
    int channel;
    float dx, dy;
};
UVMapTearDirection UVMapAnisoDirection(const KXImage* uv, int x, int y);

// The step from a neighbour found along direction (ex, ey) to the pixel beyond it: along the
// axis within 22.5 degrees of the direction, else diagonal.
void UVMapAnisoBeyondStep(float ex, float ey, int* stepX, int* stepY);

// Raw bilinear samples (0..65535 or 0..255, not scaled) of a 4-channel 16-bit or 8-bit image.
void BilinearSampleU16(const KXImage* image, float x, float y, float* out);
void BilinearSampleU8(const KXImage* image, float x, float y, float* out);
