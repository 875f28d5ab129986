#pragma once
// Neighbourhood filters of 1-channel float images that are not members of KXImage, and the
// progress stub that shares the argument list of the vector smear effect.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// dst := src with every interior pixel pushed toward the extreme of its 3x3 window on its side
// of the window's mid-range, by the strength (a negative strength pushes it away), clamped to
// 0..255. With an 8-bit mask only the centre and the neighbours whose mask byte is not 0 take
// part, and a window whose mask sums to less than 0.1 keeps its pixel. dst and src are 1-channel
// float images of one size and the mask (or null) a 1-channel 8-bit image of that size;
// anything else leaves dst unchanged.
void ShockSharpen(KXImage* dst, const KXImage* src, float strength, const KXImage* mask);

// The pass of KXImage::GradientQuadrantMean: each interior pixel of `image` becomes the mean of
// its value in `values` and the quadrant of `values` whose edge neighbours carry the largest
// gradient sum in `gradient`. All three are 1-channel float images of one size (otherwise
// nothing is done); n is not read.
void GradientQuadrantMeanPass(KXImage* image, int n, const KXImage* values, const KXImage* gradient);

// Creates a child progress object of `progress` and returns 0; nothing else is read.
int KXProgressStub(KXImage* output, KXImage* source, int outputMode, KXImage* orientation,
                   unsigned char orientationFromImage, KXImage* lengthImage, unsigned char lengthImageInUse,
                   float orientationBlur, float maximumLength, int weightProfile, int directionMode,
                   int lengthMode, int lengthChannelCode, int pathMode, int orientationMode,
                   int orientationChannelCode, float angle, float mix, int smearColour, unsigned char premultiplied,
                   unsigned char bilinear, unsigned char opaqueDisplay, QNIdleAndProgressClass* progress);
