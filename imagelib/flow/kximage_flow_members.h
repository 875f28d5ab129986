// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.
#include "imagelib/flow/kximage_track_members.h"
#include "imagelib/flow/kximage_fill_members.h"
#include "imagelib/flow/kximage_vectorcoding_members.h"
#include "imagelib/flow/kximage_flowutil_members.h"
