#pragma once
// Small tests shared by the colour fills and statistics.
#include "imagelib/core/kximage.h"

// A 4-channel image of pixel type 8-bit, 16-bit or float with pixels.
inline bool KXIsColourImage(const KXImage* img)
{
    return img && img->data && img->channels == 4 && img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat;
}
