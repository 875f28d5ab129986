#pragma once
// The built-in clip used when no source files are given: a textured square moving over a
// textured background, and motion vectors that describe it.
#include "testhost/ofxrender/image.h"

namespace ofxrender {

// The square's motion per frame, in frame pixels (x right, y up).
const double kSquareStepX = 3.0;
const double kSquareStepY = -1.0;  // one row down the picture per frame

Image SyntheticFrame(int width, int height, double time);
// The same picture as a host frame of `depth` (bottom row first), filled row by row: what
// ToFrame(SyntheticFrame(...), depth, 4) gives, without the whole float image in between.
testhost::Frame SyntheticSource(int width, int height, double time, testhost::Depth depth);
// Vector image of the square's motion since the previous frame: red and green code x and y
// around mid-range (127 of 0..254 for 8 bits, 32767 of 0..65534 for 16 bits, 0.5 for float) at
// full scale `maxDisplacement`; alpha full everywhere.
testhost::Frame SyntheticVectors(int width, int height, double time, double maxDisplacement, testhost::Depth depth);

}  // namespace ofxrender
