#pragma once
// Image operations of the layer separation: cutting a colour image out by a matte, subtracting
// and blacking out mattes, and picking a layer's matte.
#include "imagelib/core/kximage.h"

// this = max(this - other, 0) per pixel (1-channel images of one size).
void Subtract1Channel(KXImage* self, const KXImage* other);
// Removes from this 1-channel image what a 0..1 float matte covers: (1 - matte) * this, clamped.
void RenderBlackMatte(KXImage* self, const KXImage* matte);
