#pragma once
// Texture lookup through a uv image: every destination pixel takes the texture's colour at the
// position its uv pixel names (channel 0 u, channel 1 v, 0 the first and 1 the last column or
// row), weighted by the uv pixel's coverage (channel 3), bilinearly or through a mip-map at a
// per-pixel level of detail.
#include "imagelib/core/kximage.h"

class KXMipMap;

// Fills `dst` (4 channels, 8-bit, 16-bit or float) from `texture` (4 channels, the destination's
// pixel type, any size) through `uv` (4 channels, the destination's size, 8-bit, 16-bit or float).
// filterMode 1 samples bilinearly; 2 through a mip-map with level-of-detail bias 0, any other
// value with bias 0.5. Pixels of zero coverage stay 0. Images that do not fit (or a texture
// without pixels) are refused with a message on standard error and KXErr 5, the destination
// untouched; other failures are thrown once the work images are freed.
void KXUVMap(KXImage* dst, KXImage* uv, KXImage* texture, int filterMode);

// Fills the 1-channel float `lodImage` (the uv image's size) with the level of detail of every
// pixel: log2 of the mean distance, in texture pixels, from its texture position to those of its
// counting neighbours (diagonal ones divided by the square root of 2), plus `bias`; below 0.01 it
// is 0, and at most the mip-map's last level; a pixel without counting neighbours gets the last
// level, one that does not count itself 0.
void UVMapLod(KXImage* lodImage, const KXMipMap* mipMap, const KXImage* uv, const KXImage* texture, float bias);

// What every band of the lookup receives, in this order. mipMap and lodImage are both present
// (mip filtering) or both null.
struct UVMapArgs {
    KXImage* dst;
    const KXImage* uv;
    const KXImage* texture;
    const KXMipMap* mipMap;
    const KXImage* lodImage;
};

// The band worker (`args` a UVMapArgs): rows firstRow..lastRow by the destination's pixel type;
// other pixel types write nothing.
void UVMapSlice(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);

// The rows of an 8-bit and a 16-bit destination.
void UVMapRowsU8(KXImage* dst, const KXImage* uv, const KXImage* texture, const KXMipMap* mipMap,
                 const KXImage* lodImage, int firstRow, int lastRow);
void UVMapRowsU16(KXImage* dst, const KXImage* uv, const KXImage* texture, const KXMipMap* mipMap,
                  const KXImage* lodImage, int firstRow, int lastRow);
