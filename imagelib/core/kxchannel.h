#pragma once
#include "imagelib/core/kximage.h"

// Copies one channel of src into one channel of dst (same width and height; channel counts may
// differ). The plain copy converts by the cast rule, the scaled one by the white points.
void CopyCHannelIntoCHannel(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);
void CopyCHannelIntoCHannelScaled(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);

// Moves the channels of a 4-channel image (8-bit, 16-bit or float) between a host's layout and
// R, G, B, A, in place. r, g, b, a are the positions of red, green, blue and alpha in the host's
// layout: ToRGBA takes component k of every pixel from its given position, FromRGBA puts it
// there. Nothing for the identity order, another channel count or a position outside 0..3.
void ReorderChannelsToRGBA(KXImage* image, int r, int g, int b, int a);
void ReorderChannelsFromRGBA(KXImage* image, int r, int g, int b, int a);
