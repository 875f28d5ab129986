// The mip-mapped mesh kernels without accumulation, for every source type, target type and
// channel count.
#include "imagelib/mesh/kxmeshtri_kernel.h"

KX_MESH_WARP_MIP_NOACCUM(KX_MESH_WARP_INSTANTIATE)
