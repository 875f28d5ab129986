// The mip-mapped mesh kernels keeping a running mean, for every source type, target type and
// channel count.
#include "imagelib/mesh/kxmeshtri_kernel.h"

KX_MESH_WARP_MIP_ACCUM(KX_MESH_WARP_INSTANTIATE)
