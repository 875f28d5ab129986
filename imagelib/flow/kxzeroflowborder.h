#pragma once
// Flow border zeroing: the edge pixels of a frame stay where they are under a warp along the flow.
#include "imagelib/core/kximage.h"

// Sets the vectors of the first and last row and column of a 2-channel float flow to (0, 0), in
// place (only the first two floats of a pixel are written). Anything but a float image of two or
// more channels is left alone.
void KXZeroFlowBorder(KXImage* flow);
