#pragma once
// Whole-image copies between KXImages. Region copies, clears and fills are members of KXImage.
#include "imagelib/core/kximage.h"

// Row copy of the destination's size; both images have one pixel type, size and layout.
void KXCopyWholeImage(KXImage* dst, const KXImage* src);
// Row copy between images of equal size, channel count and bytes per component.
void KXCopySameLayout(KXImage* dst, const KXImage* src);
// The library's general copy: a row copy for equal size and layout, otherwise the centred
// overlap of the two sizes through KXImage::CopyRegion. Never rescales values.
void KXCopyImage(KXImage* dst, const KXImage* src);

// The centred overlap of a destination and a source size along one axis.
struct KXOverlap {
    int dst = 0, src = 0, size = 0;
};
KXOverlap KXCentredOverlap(int dstSize, int srcSize);
