#pragma once
// Pieces shared by the mask morphology files.
#include <cstring>

#include "imagelib/core/kximage.h"

// An image the mask operations can work on: a pixel buffer of one byte per pixel.
inline bool KXIsMask(const KXImage* m) { return m && m->data && m->bytesPerPixel == 1 && m->width > 0 && m->height > 0; }
