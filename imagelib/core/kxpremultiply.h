#pragma once
#include "imagelib/core/kximage.h"

// Forwards to KXImage::Unpremultiply.
void KXUnpremultiply(KXImage* image);
