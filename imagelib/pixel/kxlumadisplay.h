#pragma once
// Two luminance maps side by side in one colour image.
#include "imagelib/core/kximage.h"

// out := (A', B', B', full) with A' and B' the luminances of lumaA and lumaB brightened by
// 1 / (1 - x / 2) and limited to 0..1: equal luminances show grey, differences red or cyan.
// Non-zero (nothing done) when the images do not fit; an error raised in a band is thrown.
int KXLumaDifferenceMatte(KXImage* out, const KXImage* lumaA, const KXImage* lumaB, float x);
