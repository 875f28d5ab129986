#pragma once
// The adaptive deinterlacing pipeline's handle form; the pipeline itself is the KXImage member
// DeinterlaceAdaptive (kximage_fields_members.h).
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

// out->DeinterlaceAdaptive(...) with every handle unwrapped; a handle that is null, has no image
// or has width or height 0 passes no image. Returns the member's result (0 without an output).
int QNDeinterlaceAdaptive(QNImage* out, QNImage* current, QNImage* temp1, QNImage* temp2, int kind, int method,
                          int fieldSelector, int maskMode, int matteMode, float t, QNImage* before, QNImage* after,
                          QNImage* mask, int erodePasses, int dilatePasses, int featherPasses, uint8_t flag,
                          int detector, int useAfter, float sharpen, QNIdleAndProgressClass* progress);
