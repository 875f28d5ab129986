#pragma once
// Free functions beside the blurs.
#include "imagelib/core/kximage.h"

// Border rule of one pass of KXImage::BlurBinomial5Edges.
enum KXEdgeMode : int {
    kKXEdgeMirror = 2,       // reflect about the end sample (which is not repeated)
    kKXEdgeRenormalise = 3,  // leave outside taps out and divide by the weights inside
    kKXEdgeWrap = 4,         // the line is periodic
};
