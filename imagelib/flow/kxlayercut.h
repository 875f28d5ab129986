#pragma once
// What of a layer is visible: its coverage with every layer in front of it cut out.
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxworkimage.h"

class QNIdleAndProgressClass;

// Removes from a layer's 1-channel coverage `visible` the matte of every front layer j from
// layer - 1 down to 0: a float copy of mattes[j] scaled by 1/white and choked by -shrink[j]
// blacks out what it covers. `scratch` is a 1-channel float work image of the frame, made on
// first use and kept for the next call; the progress is idled after each step.
void KXCutFrontLayers(KXImage* visible, KXImage* const* mattes, const float* shrink, int layer, float white,
                      KXImagePtr& scratch, QNIdleAndProgressClass& progress);
