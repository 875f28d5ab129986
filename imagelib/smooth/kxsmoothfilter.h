#pragma once
// The smoothing filter (eleven methods on the smoothing pyramid and the fixed blurs) and its
// mip-map counterpart, the blur by mode (twelve modes). Both build an amount map and a limit map
// from images, run their method, limit the change against a reference, mix with the source and
// can display their maps instead (method or mode 12). They return 0 or the code of a KXErr
// raised inside.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

int KXSmoothFilter(KXImage* dst, KXImage* src, KXImage* amountMapSource, KXImage* limitMapSource, float limit,
                   float radius, int method, float mix, int amountTreatment, int limitTreatment, int amountMapMode,
                   int limitMapMode, uint8_t premultiplied, int blurDirection, QNIdleAndProgressClass* parent,
                   float rampLow, float rampHigh, float gamma, KXImage* reference);

int KXBlurByMode(KXImage* dst, KXImage* src, KXImage* amountMapSource, KXImage* limitMapSource, float limit,
                 float radius, int mode, float mix, int amountTreatment, int limitTreatment, int amountMapMode,
                 int limitMapMode, uint8_t premultipliedOutput, int blurDirection, QNIdleAndProgressClass* parent,
                 float rampLow, float rampHigh, float gain, KXImage* reference);
