#pragma once
// Displays and extractions around the motion masks (the members are in kximage_fields_members.h).
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"

// mask->MaskFromFirstChannel(src), then every byte of the mask complemented.
void KXInvertedMaskFromFirstChannel(KXImage* mask, const KXImage* src);

// out->ShowMotionMatte(...) on the handles' images; a handle that is null, has no image or has
// width or height 0 passes no image. Returns the member's result (0 without an output image).
int QNShowMotionMatte(QNImage* out, QNImage* before, QNImage* current, QNImage* after, QNImage* mask,
                      QNImage* scratch, int display, int matteMode, float t, int erodePasses, int dilatePasses,
                      int featherPasses, int detector, int useAfter);
