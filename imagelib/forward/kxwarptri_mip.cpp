// The mip-filtered triangle kernels of the forward warp, for every source type, target type and
// write rule.
#include "imagelib/forward/kxwarptri_kernel.h"

KX_WARP_TRI_SOURCE(Mip, F32, float)
KX_WARP_TRI_SOURCE(Mip, U16, uint16_t)
KX_WARP_TRI_SOURCE(Mip, U8, uint8_t)
