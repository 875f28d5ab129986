#pragma once
// The row worker of KXImage::CompareFrames' luminance difference, for callers that dispatch it
// over row bands themselves.
#include "imagelib/core/kximage.h"

struct CompareFramesDifferenceArgs {
    KXImage* self;         // written: grey difference, alpha full
    const KXImage* other;  // read as self's pixel type and channel count
    const float* divisor;
};

// Rows first..last of the luminance difference; a QNMP_Worker over CompareFramesDifferenceArgs.
// Pixel types other than 8-bit, 16-bit and float are left unwritten.
void CompareFramesDifferenceRows(int chunk, bool mainBand, int first, int last, void* args);
