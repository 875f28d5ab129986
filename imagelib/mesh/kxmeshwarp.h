#pragma once
// The mesh warp's context and the argument list of its triangle kernels. The mesh warp treats
// every 2 x 2 square of neighbouring source pixels as a cell, moves the cell's corners by a
// 2-channel float displacement field and draws the cell's two triangles into a target, one kernel
// call per triangle, all on the calling thread.
#include <cstdint>

#include "imagelib/raster/kxscanedge.h"

class KXImage;
class KXMipMap;

// Filled by the mesh warp's entry for one call and only read by the dispatchers, the mesh loop
// and the kernels. It owns nothing.
struct MeshWarpContext {
    MeshWarpContext();

    KXImage* source;       // the image being warped
    KXImage* target;       // the image the kernels draw into
    KXMipMap* mipMap;      // the source's pyramid on the mip-mapped path, else null
    KXImage* lodImage;     // mip-mapped path: 1-channel float, source size, one level per pixel
    KXImage* vectorField;  // 2-channel float displacement in field pixels, any size
    KXImage* countImage;   // accumulating paths: one 8-bit hit counter per target pixel, else null
    int32_t fieldWidth;
    int32_t fieldHeight;
    int32_t targetHeight;  // the height comes before the width here
    int32_t targetWidth;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t accumulate;  // nonzero: the running-mean kernels
    int32_t sampling;    // 0 nearest, nonzero bilinear (off the mip-mapped path)
    float roundingBias;  // 0 for a float source, 0.5 otherwise; read by the entry only
};

// One triangle kernel: three consecutive corners, the pyramid (mip-mapped kernels), the source
// (nearest and bilinear kernels), the target, the count image (accumulating kernels) and the last
// target column and row. Every family takes this list and reads its share; the corners are only
// read.
typedef void MeshWarpTriFunction(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source,
                                 KXImage* target, KXImage* countImage, int lastColumn, int lastRow);
typedef MeshWarpTriFunction* MeshWarpTriKernel;

// Warps `source` through the displacement `field` (2-channel float, any size of at least 2 x 2,
// in its own pixels, scaled by `amount`) into `destination`, an image of the source's size,
// pixel type (8-bit, 16-bit or float) and channel count (1 to 4). Values keep their units.
//   sampling       0 the nearest source pixel, any other value bilinear (not read with a mip-map)
//   mip            nonzero: trilinear samples of the source's pyramid, one level of detail per
//                  source pixel from the mesh's local shrinking
//   accumulate     1: every pixel the mean of the samples that reach it, in a float target;
//                  pixels nothing reaches become 0. Any other nonzero value: the running mean
//                  kept in a target of the source's type. 0: later triangles draw over earlier
//                  ones (four channels composite over), pixels nothing reaches keep what they
//                  held.
//   supersampling  the mesh is drawn at this many times the size (below 1 counts as 1) and
//                  reduced with the cubic B-spline zoom, in the destination's range (the float
//                  mean of a 16-bit source keeps 0..65535)
//   other          optional image of the destination's size and channel count (any of the three
//                  pixel types), merged last: mergeMode 1 keeps the larger, 2 the smaller
//                  component of both, then d = mix o + (1 - mix) d + the rounding bias (0.5 for
//                  integer images), stored truncated
//   reserved       not read
// Returns 1 when the warp was done, 0 when the images were refused, with the line "can't warp
// image, input files not of correct types and sizes" on standard error and nothing allocated or
// touched. Throws KXErr 1 when memory runs out (or a supersampled size cannot be addressed),
// after freeing everything it took. Runs on the calling thread apart from clears and copies.
int KXMeshWarp(KXImage* destination, KXImage* source, KXImage* field, int sampling, int mip, int accumulate,
               KXImage* other, float mix, int supersampling, int mergeMode, int reserved, float amount);

// Fills the context's level-of-detail image (1-channel float, the source's size) with the level of
// every source pixel: with P its displaced position (the mesh of MeshWarpGrid), D the sum of the
// distances from P to the displaced positions of its neighbours inside the source and U the sum
// of their undisplaced distances (1 or the square root of 2), both summed in float, the level is
// ln(U / D) in double times float(1 / ln 2), stored as a float. A neighbourhood the field shrinks
// to half gets 1, an undistorted one 0. A level that is not finite is stored as `lastLevel` when
// it is +infinity (a neighbourhood collapsed onto its centre) and as 0 otherwise.
void MeshWarpLevelOfDetail(const MeshWarpContext* context, float amount, float lastLevel);
