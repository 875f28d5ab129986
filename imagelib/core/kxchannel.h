#pragma once
#include "imagelib/core/kximage.h"

// Copies one channel of src into one channel of dst (same width and height; channel counts may
// differ). The plain copy converts by the cast rule, the scaled one by the white points.
void CopyCHannelIntoCHannel(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);
void CopyCHannelIntoCHannelScaled(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);
