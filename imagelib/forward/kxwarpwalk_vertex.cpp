// The vertex-colour grid walks of the forward warp, one per source type, target type and rule.
#include "imagelib/forward/kxwarpwalk_loop.h"

KX_WARP_KEYS(KX_WARP_GRID_VERTEX_INSTANCE, )
