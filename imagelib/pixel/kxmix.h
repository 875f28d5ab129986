#pragma once
// Further two-image mixes of 4-channel images of one format (8-bit, 16-bit, float): they write
// this image (the first) and read the other. Images that do not fit are left alone; an error
// raised in a band is thrown.
#include "imagelib/core/kximage.h"

// Premultiplied: amount 0 gives the other image over this one, 1 this image over the other;
// alpha ends at the larger of the two alphas.
void KXBlendOverOrderMP(KXImage* self, const KXImage* other, float amount);
// Colour := amount x this colour + other colour, clamped; alpha kept.
void KXScaleAddRGBMP(KXImage* self, const KXImage* other, float amount);
// A cross-dissolve that weighs each pixel by its alpha.
void KXBlendWeightedByAlphaMP(KXImage* self, const KXImage* other, float amount);
// Every component := this + amount x (this - other), clamped; 1- or 4-channel images of one
// pixel type, on the calling thread, over the size the two images share.
void KXExtrapolate(KXImage* self, const KXImage* other, float amount);
