#pragma once
// The vector smear effect: a direction field and per-pixel lengths built from images and
// parameters, the smear along them, and the displays of the lengths and the directions.
#include <cstdint>

#include "imagelib/core/kximage.h"

class QNIdleAndProgressClass;

// Smears `source` into `output` (4 channels, one size and pixel type) along a field taken from
// the orientation image (or the source) by orientationMode (1 gradient direction, 2 angle
// channel, 3 vector image; uniform unless orientationFromImage is 1), over lengths taken from the
// length image (or the source) by lengthMode, both turned into channels by the channel codes;
// the field is turned by `angle` degrees. outputMode 1, 2 and 3 display the lengths, the
// directions, or both instead. Returns 0, or the code of a KXErr raised inside; an orientation
// or length image that does not fit makes the output opaque red and returns 0. The source's
// alpha state is set, and in orientation mode 3 an orientation image that is not a 2-channel
// float field may be blurred in place.
int VectorSmearEffect(KXImage* output, KXImage* source, int outputMode, KXImage* orientation,
                      uint8_t orientationFromImage, KXImage* lengthImage, uint8_t lengthInUse, float blurRadius,
                      float maxLength, int weightProfile, int directionMode, int lengthMode, int lengthChannelCode,
                      int pathMode, int orientationMode, int orientationChannelCode, float angle, float mix,
                      int smearColour, uint8_t premultiplied, uint8_t bilinear, uint8_t opaqueDisplay,
                      QNIdleAndProgressClass* progress);
