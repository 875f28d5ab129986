#pragma once
#include "imagelib/core/kximage.h"

// Copies one channel of src into one channel of dst (same width and height; channel counts may
// differ). The plain copy converts by the cast rule, the scaled one by the white points.
void CopyCHannelIntoCHannel(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);
void CopyCHannelIntoCHannelScaled(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel);
// Copies the first `count` channels of every pixel of src into the first `count` of dst, bit for
// bit (same width, height and pixel type; channel counts may differ, both at least `count`).
// Anything else is refused with KXErr kKXErrInput.
void CopyLeadingChannels(KXImage* dst, const KXImage* src, int count);

// Moves the channels of a 4-channel image (8-bit, 16-bit or float) between a host's layout and
// R, G, B, A, in place. r, g, b, a are the positions of red, green, blue and alpha in the host's
// layout: ToRGBA takes component k of every pixel from its given position, FromRGBA puts it
// there. Nothing for the identity order, another channel count or a position outside 0..3.
void ReorderChannelsToRGBA(KXImage* image, int r, int g, int b, int a);
void ReorderChannelsFromRGBA(KXImage* image, int r, int g, int b, int a);
