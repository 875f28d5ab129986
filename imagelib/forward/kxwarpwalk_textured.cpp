// The textured grid walks of the key without a variant dispatcher; the variant dispatchers
// instantiate the walks of the other keys themselves.
#include "imagelib/forward/kxwarpwalk_loop.h"

KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_INSTANCE, Mip)
KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_INSTANCE, Nearest)
KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_INSTANCE, Bilinear)
