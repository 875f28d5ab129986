// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.
#include "imagelib/filter/kximage_blur_members.h"
#include "imagelib/filter/kximage_floatops_members.h"
#include "imagelib/filter/kximage_limit_members.h"
#include "imagelib/filter/kximage_luma_members.h"
#include "imagelib/filter/kximage_histogram_members.h"
#include "imagelib/filter/kximage_filtermode_members.h"
#include "imagelib/filter/kximage_rectedges_members.h"
