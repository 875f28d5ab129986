#pragma once
// Blurs a frame along motion vectors supplied from outside (a colour-coded vector image):
// decodes them into a flow, completes the flow where the vectors are marked invalid, scales it
// per axis and smears the source along it into the output.
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

// Returns 0 when the output holds the blurred frame, 5 when an argument is missing or
// unsuitable, or the KXErr code raised inside (1 memory, 6 aborted). Throws nothing.
int RenderFromVectors(QNImage* output, QNImage* source, QNImage* vectors, float amount, float maxDisplacement,
                      float scaleX, float scaleY, int bilinear, QNIdleAndProgressClass* progress);
