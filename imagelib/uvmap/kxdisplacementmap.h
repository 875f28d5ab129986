#pragma once
// The displacement-map warp: every pixel of a 4-channel source goes to the destination position
// that a map of the source's size gives for it. The map's channel 0 is the destination column and
// channel 1 the destination row, both as fractions of the map's white point (an 8-bit map sends
// code 0 to the first and 255 to the last column, whatever the destination's size); channel 3
// is the map pixel's coverage; channel 2 is not read.
#include <cstdint>

class KXImage;
class QNIdleAndProgressClass;

// Warps `src` into `dst` through `displacementMap`. Map pixels whose alpha lies above
// alphaThreshold (a fraction of the map's white point, taken within 0..1) are valid; where the
// positions jump between neighbours by tearThreshold (a fraction of the white point per pixel)
// or more, the map is torn and those pixels are not valid either. The source is divided by the
// map's coverage in place and then either splatted by the forward warp (a mesh of triangles
// between neighbouring valid source pixels, overlapping contributions averaged, `supersampling`
// 1 to 4, by one enlarged render with `largeRender`) or, with `nearestSplat`, each valid source
// pixel copied to its nearest destination pixel (a later pixel in raster order wins). With
// `fillHoles` every destination pixel not fully covered is refilled from the covered ones.
// With `diagnosticView` the destination shows instead the map's positions in red and green,
// the tears in blue and the valid pixels in alpha, premultiplied and resized to the
// destination; the source is then left alone.
//
// Returns 0 when done, or the code of the failure: 5 when the images do not fit (source,
// destination and map need 4 channels, the map 8-bit, 16-bit or float pixels and the source's
// size, the destination the source's pixel type; nothing is changed) or when the forward warp
// refuses them (such as for a supersampling factor outside 1 to 4), 1 when memory runs out, 6
// on an abort through the progress chain. Work images are freed on every path.
int KXWarpByDisplacementMap(KXImage* dst, KXImage* src, KXImage* displacementMap, unsigned char nearestSplat,
                            int32_t supersampling, unsigned char largeRender, unsigned char diagnosticView,
                            float tearThreshold, unsigned char fillHoles, float alphaThreshold,
                            QNIdleAndProgressClass* progress);

// The passes of the warp, rows in parallel. `mask` is a 1-channel 8-bit image of the map's size,
// the map a 4-channel 8-bit, 16-bit or float image; images that do not fit are left alone.
//
// Sets the mask to 255 where the map's alpha lies strictly above alphaThreshold (clamped into
// 0..1, NaN taken as 0) in the map's units (rounded to the 8-bit or 16-bit code), 0 elsewhere.
void DisplacementMapValidMask(KXImage* mask, const KXImage* displacementMap, float alphaThreshold);
// Sets the mask to `value` at every tear: a map pixel of alpha at least half the white point
// whose gradient of channel 0 or 1 (in codes per pixel) has a length of at least tearThreshold
// times the white point. Other mask pixels are left as they are.
void DisplacementMapDetectTears(KXImage* mask, const KXImage* displacementMap, float tearThreshold, uint8_t value);

// Record of the field pass. Every map pixel with a non-zero (float: positive) alpha gets its
// displacement (destination position minus its own position, in destination pixels) in the
// 2-channel float field, and its source pixel is divided by the coverage, capped at the
// source's white point (integers rounded); other pixels keep their vector and source pixel.
// The map and the source may be of any working pixel types.
struct DisplacementMapFieldArgs {
    KXImage* vectorField;
    const KXImage* displacementMap;
    KXImage* source;
    const KXImage* destination;
};
void DisplacementMapToField(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);

// Record of the nearest splat, over the source's rows: each source pixel whose valid-mask byte
// is non-zero is copied unchanged into the destination pixel nearest to its displaced position
// (when that lies inside), and the coverage mask there set to 255. Pixels of one band land in
// raster order, so the entry runs it as one band.
struct DisplacementMapSplatArgs {
    KXImage* destination;
    const KXImage* source;
    const KXImage* vectorField;
    KXImage* coverageMask;
    const KXImage* validMask;
};
void DisplacementMapSplatNearest(int chunk, bool onCallingThread, int firstRow, int lastRow, void* args);
