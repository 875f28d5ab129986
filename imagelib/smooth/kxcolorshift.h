#pragma once
// Colour shift and detail sharpening of 4-channel colour images, and the two parallel pixel
// operations they share. The pipelines return 0 or the code of a KXErr raised inside.
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// Pulls every pixel back toward the reference where their colour sums differ by more than
// threshold x white x 3. 4-channel images of one type and size; threshold 0 does nothing.
void KXLimitColorChange(KXImage* image, const KXImage* reference, float threshold);
// Moves every pixel toward the colour (fractions of full scale) by amount / (1 + amount).
void TintTowardColor(KXImage* image, float r, float g, float b, float amount);

// Colour modes: 0 none, 1 away from the average colour (measured into r, g, b), 2 away from the
// given colour, 3 toward it.
int KXColorShift(KXImage* dst, KXImage* src, float amount, float* r, float* g, float* b, int mode,
                 QNIdleAndProgressClass* parent);
// The colour step (applied to src itself), an unsharp mask or, with the pyramid flag, pyramid
// detail enhancement per channel, then a limit of the colour change against the unfiltered src.
int KXSharpenDetail(KXImage* dst, KXImage* src, float radius, float strength, float colorAmount, float threshold,
                    float* r, float* g, float* b, int mode, uint8_t pyramid, QNIdleAndProgressClass* parent);

// The colour step of both pipelines: `target` is filled with the colour (mode 1 its own average
// colour) and mixed back by `blend` (target, original, -amount); mode 3 tints toward the colour
// (amount -1 fills with it). Reports 0.275, and 0.285 after a blend.
typedef void (*KXColorStepBlend)(KXImage* target, const KXImage* original, float amount);
void KXColorStep(KXImage* target, const KXImage* original, float amount, float* r, float* g, float* b, int mode,
                 KXColorStepBlend blend, QNIdleAndProgressClass* progress);
