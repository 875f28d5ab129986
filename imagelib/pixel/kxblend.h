#pragma once
// Linear blends of two images of one format: this := other + amount x (this - other).
#include "imagelib/core/kximage.h"

// 1 when the pair can be blended: same width, height, channel count, bytes per component,
// bottom-up flag and pixel type, with 3 or 4 channels.
int KXBlendCompatible(const KXImage* self, const KXImage* other);

// The reference blend. 4-channel pixels are treated as premultiplied: colour is divided by an
// alpha above full and kept at or below alpha (integer types). rowMode 1 blends every row, 3 the
// odd rows, anything else the even rows. Returns 1 when done, 0 when refused.
int KXBlend(KXImage* self, const KXImage* other, float amount, int rowMode);

// The threaded blend the library uses. Unlike KXBlend it truncates alpha, does not lower colour
// to alpha and scales by the other image's white point. Images that do not fit are left alone
// and give 1; an error raised in a band (abort, out of memory) is thrown.
int KXBlendMP(KXImage* self, const KXImage* other, float amount);
