#pragma once
// Image files for ofxrender: PNG (8 and 16 bits) through libpng and, when the build has it,
// OpenEXR float through the OpenEXR library. Files are read from their paths, and encoded into
// bytes in memory: writing those bytes to a file is the writer's (outputfile.h; writeimage.h puts
// the two together).
#include <string>

#include "testhost/frame.h"
#include "testhost/ofxrender/exrthreads.h"
#include "testhost/ofxrender/framepattern.h"
#include "testhost/ofxrender/image.h"

namespace ofxrender {

// By extension: ".png" or ".exr". False with a one-line reason in `error`.
bool ReadImage(const std::string& path, Image* image, std::string* error);

// The file of `format`: PNG of 8 bits for a `depth` of bytes, else 16 (values clamped to 0..1),
// deflated at `pngLevel` (0 none to 9 smallest); EXR float. False with the reason ("out of
// memory") in `reason`.
bool EncodeImage(FileFormat format, const Image& image, testhost::Depth depth, int pngLevel, EncodedFile* out,
                 std::string* reason);
// A host frame, encoded as EncodeImage(FromFrame(frame)) encodes it; PNG goes row by row, without
// a float image of the whole frame.
bool EncodeFrame(FileFormat format, const testhost::Frame& frame, testhost::Depth depth, int pngLevel,
                 EncodedFile* out, std::string* reason);

}  // namespace ofxrender
