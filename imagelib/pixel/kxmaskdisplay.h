#pragma once
// Row functions of the mask tints shown over an image.
#include <cstdint>

#include "imagelib/core/kximage.h"

// One row y of the yellow tint from the 8-bit mask row: channels 0 and 1 := the mask at the
// image's white point (8-bit the mask, 16-bit mask x 257, float with maximum 255 the mask, other
// float maxima M x mask / 255); channel 2 := half the white point (127, 127.5 or M x 0.5) where
// the mask is 0 and 0 elsewhere, except for 16-bit rows, where it becomes trunc(0.6 x itself).
// Each function writes only images of its own pixel type with at least three channels.
void OverlayMaskYellowRow_U8(KXImage* image, const uint8_t* maskRow, int y);
void OverlayMaskYellowRow_U16(KXImage* image, const uint8_t* maskRow, int y);
void OverlayMaskYellowRow_F32(KXImage* image, const uint8_t* maskRow, int y);
