// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.
#include "imagelib/pixel/kximage_maskops_members.h"
#include "imagelib/pixel/kximage_alpha_members.h"
#include "imagelib/pixel/kximage_channel_members.h"
#include "imagelib/pixel/kximage_floatwrite_members.h"
#include "imagelib/pixel/kximage_draw_members.h"
#include "imagelib/pixel/kximage_maskmix_members.h"
#include "imagelib/pixel/kximage_maskmorph_members.h"
#include "imagelib/pixel/kximage_fills_members.h"
#include "imagelib/pixel/kximage_mix_members.h"
#include "imagelib/pixel/kximage_matte_members.h"
#include "imagelib/pixel/kximage_alphastate_members.h"
#include "imagelib/pixel/kximage_lumadisplay_members.h"
