#pragma once
// Blurs of 8-bit RGBA images along traced paths: each pixel is averaged with ceil(length)
// bilinear samples taken along a path that starts one step from it and follows a direction
// field from point to point. The angle form is a member of KXImage (AngleTraceBlurRGBA8).
#include "imagelib/core/kximage.h"

// dst := src blurred along the 2-channel float field (both 8-bit RGBA, all three of one size;
// otherwise nothing). A non-zero rotation (degrees) first replaces every vector of the field, in
// place, by a unit vector turned by it. Calling thread.
void KXVectorTraceBlurRGBA8(KXImage* dst, const KXImage* src, KXImage* field, float length, float rotation);
