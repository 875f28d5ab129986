#pragma once
// The steps of KXImage::MatteChoke, on 1-channel float mattes.
#include "imagelib/core/kximage.h"

// v := 1 - v; a result above 0.999 becomes exactly 1.
void KXMatteInvert(KXImage* matte);
// One choke step by a whole number of pixels s >= 0: blur, then remap above a threshold.
void KXMatteChokeWhole(KXImage* matte, float s);
