#pragma once
// Nearest-pixel forward splat: every pixel of a 4-channel image whose alpha is not 0 is pushed
// along a flow onto the one pixel its target position truncates to (targets beyond an edge land
// on the border), and every pixel that received something becomes the mean of what arrived;
// the others become transparent black.
//
// The flow is 2-channel float of any size of at least 2 x 2, in flow pixels: it is sampled
// bilinearly at (x, y) scaled by flow size / image size and its vectors are divided by that same
// scale. Adding half a pixel to every vector makes the truncation land on the nearest pixel.
// Destination and source have 4 channels, one size and one pixel type; anything else, or a
// pixel type other than 8-bit, 16-bit or float, leaves the destination untouched. Runs on the
// calling thread; raises KXErr 1 (the destination already cleared) when its two work images
// cannot be had.
#include "imagelib/core/kximage.h"

void KXSplatNearest(KXImage* destination, const KXImage* source, const KXImage* flow);

// The instances by pixel type; means are truncated toward zero into the integer types.
void SplatNearest_U8(KXImage* destination, const KXImage* source, const KXImage* flow);
void SplatNearest_U16(KXImage* destination, const KXImage* source, const KXImage* flow);
void SplatNearest_F32(KXImage* destination, const KXImage* source, const KXImage* flow);
