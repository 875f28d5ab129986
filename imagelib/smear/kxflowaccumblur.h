#pragma once
// Flow accumulation blur: moves or smears an RGBA image along a flow by a signed amount,
// measured in flow vectors, in steps of a given length, then sharpens on request.
//
// Methods (the warp of each step, and what is collected):
//    1  forward warp of S into D, D copied back into S between steps
//    2  backward warp of S into D; the first step supersampled at sub-pixel offsets of the flow
//       (level 2: four more samples, 3: eight; above 3 as 2; below 1 a zero image)
//    3  backward warp, then the flow-driven motion blur by 0.5; the smeared images from the
//       amount on are averaged (a trail beyond the amount)
//    4  forward warp; the unwarped source and the images of the whole steps averaged
//    5  backward warp through the inverted flow; no short case (a short amount moves a step)
//   13  nearest-pixel splat, the vectors offset by half a step so that it lands on the nearest
//       pixel; the flow travels with the image between steps
//   14  as 13, then the pixels left without alpha filled from their surroundings
//   98  as 1, with the flow travelling with the image between steps
//  101  one backward warp by the amount, supersampled as in 2
// Any other method only sharpens. `level` is the forward warp's supersampling factor (methods 1,
// 4, 13, 14, 98) or the sub-pixel level (2, 101). The forward-warp settings (write rule to
// filter mode) go to every forward warp; the edge flag and filter mode to the backward warps.
// The sharpen mode is truncated toward zero for KXImage::SharpenByMode (4 does nothing).
//
// D and S: 4 channels, one size and pixel type (8-bit, 16-bit or float for the averaging
// methods). S is overwritten by most methods (intermediate images, sharpening scratch). The flow
// (2-channel float) is changed in place and not restored: scaled by the step, offset by the
// sub-pixel samples or the half step, moved along itself.
//
// Returns 0, or the code of the KXErr that stopped it (1 out of memory, 5 unfit images for the
// motion blur, 6 aborted through the progress chain); a failed method is not sharpened, and D,
// S and the flow keep what they had reached. A missing image, a step that is not positive and
// finite, or an amount that is not finite return 5 with nothing written; so does a stepping
// method (1 to 5, 13, 14, 98) whose amount is more than 2^24 steps long, which float cannot step
// to its end. Never throws.
#include "imagelib/core/kximage.h"

class QNIdleAndProgressClass;

int KXFlowAccumulateBlur(KXImage* destination, KXImage* source, KXImage* flow, int method, float amount,
                         float step, int level, unsigned char edgeFlag, int writeRule, int gridStep,
                         int columnDirection, int rowDirection, int traversal, int bilinear,
                         unsigned char bigRender, int filterMode, float sharpenMode, QNIdleAndProgressClass* progress);

// True where `method` steps and |amount| / step exceeds 2^24 steps: above that, r - s rounds
// back to r and the stepping never ends. False for an unusable step or amount (refused anyway).
bool KXFlowAccumulateStepsTooMany(int method, float amount, float step);

// The four presets of the field pipeline, step 1, level 1, no sharpening: mode 2 and 3 backward
// steps (method 2), 0 forward steps on a grid of 2, any other forward steps on a grid of 1 with
// bilinear sampling. clearBorder zeroes the flow's border first and is the edge flag of the
// backward warps.
int KXFlowAccumulateBlurByMode(KXImage* destination, KXImage* source, KXImage* flow, float amount, int mode,
                               QNIdleAndProgressClass* progress, bool clearBorder);
