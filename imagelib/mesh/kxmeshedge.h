#pragma once
// The edge setup of the mesh warp's kernels that interpolate only the source position.
#include "imagelib/raster/kxscanedge.h"

// EdgeSetup over the first two attributes: enters the edge P to Q when P.y <= y < Q.y (into
// entry 0 at count 0, entry 1 otherwise, the count growing by one) with its target x, source x
// and source y on scanline y - 1 and their changes per scanline. The record's level of detail
// and its change keep what they held.
inline void EdgeSetupUV(const WarpVertex* P, const WarpVertex* Q, float y, ScanEdge* table, int* count)
{
    EdgeSetupFirst<2>(*P, *Q, y, table, count);
}
