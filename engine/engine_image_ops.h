#pragma once
// Image operations of the layer separation: cutting a colour image out by a matte, subtracting
// and blacking out mattes, picking a layer's matte, and moving the channels of a frame between
// a host's layout and R, G, B, A.
#include "imagelib/core/kximage.h"

// this = max(this - other, 0) per pixel (1-channel images of one size).
void Subtract1Channel(KXImage* self, const KXImage* other);
// Removes from this 1-channel image what a 0..1 float matte covers: (1 - matte) * this, clamped.
void RenderBlackMatte(KXImage* self, const KXImage* matte);
void ReorderChannelsToRGBA(KXImage* image, int r, int g, int b, int a);
void ReorderChannelsFromRGBA(KXImage* image, int r, int g, int b, int a);
