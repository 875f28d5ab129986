// The mip-filtered triangle kernels of the forward warp, for every source type, target type and
// write rule.
#include "imagelib/forward/kxwarptri_kernel.h"

KX_WARP_KEYS(KX_WARP_TRI_INSTANCE, Mip)
