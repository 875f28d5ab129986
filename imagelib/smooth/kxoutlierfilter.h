#pragma once
// Outlier filtering of colour images by mode, over the one-pass filters declared with KXImage
// (RunDespeckleFloat and the others), and the work images those entries make.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// Repeats one outlier pass `passes` times over a part of a 4-channel image of pixel type 0, 1
// or 2, and mixes the result with the unfiltered values (mix 1 keeps the filtered result, 0 the
// unfiltered one). Modes: 0 channels 0..2 by the run rule, 1 luminance by the run rule, 2 and 3
// the same by the quadrant rule, 4 luminance by the pair step, 5 and 6 alpha (run rule or blur,
// quadrant rule and blur) with the colour under transparency refilled, 7 and 8 the colour by the
// quadrant and run rules. Other modes, mix 0 and images of another layout change nothing.
// Returns 0, or the code of a KXErr raised inside (images made here are freed first).
int KXDespeckleByMode(KXImage* image, float strength, float mix, int mode, int passes,
                      QNIdleAndProgressClass* progress);

