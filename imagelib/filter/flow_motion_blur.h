#pragma once
// Flow-driven blur: every pixel becomes the mean of source samples taken along a segment centred
// on it, the segment being its flow vector (mapped corner to corner from the flow's size into
// source pixels) times the blur amount.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// dst and src: same size, channel count and pixel type (8-bit, 16-bit or float, 1 to 4 channels;
// other channel counts are copied unchanged). flow: 2-channel float, any size. bilinear 1 selects
// bilinear sampling, anything else nearest-pixel sampling. The caller's flow is only read.
void KXFlowMotionBlur(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear, int reserved,
                      QNIdleAndProgressClass* progress, bool outsideIsZero);

// The same over the inclusive rectangle x0..x1, y0..y1 of the frame (logical rows).
void KXFlowMotionBlurRect(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear,
                          QNIdleAndProgressClass* progress, bool outsideIsZero, int x0, int x1, int y0, int y1);
