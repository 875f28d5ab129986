#pragma once
// The mesh warp's parameter block and the argument list of its triangle kernels. The mesh warp
// treats every 2 x 2 block of neighbouring source pixels as a cell, moves the cell's corners by a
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
