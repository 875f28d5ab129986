#pragma once
// An image or a host frame encoded (imageio.h) and written to its file as planned (outputfile.h):
// the file by its name's extension, PNG of 8 bits for a `depth` of bytes, else 16, or EXR float.
#include <string>

#include "testhost/frame.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/outputplan.h"

namespace ofxrender {

// False with "cannot write PATH: REASON" in `error` (or PATH's unsupported extension).
bool WriteImage(const OutputPlan& plan, const Image& image, testhost::Depth depth, std::string* error,
                int pngLevel = kFastPngLevel);
bool WriteFrame(const OutputPlan& plan, const testhost::Frame& frame, testhost::Depth depth, std::string* error,
                int pngLevel = kFastPngLevel);
// A file of its own at `path`, planned alone (PlanAlone).
bool WriteImage(const std::string& path, const Image& image, testhost::Depth depth, std::string* error,
                int pngLevel = kFastPngLevel);
bool WriteFrame(const std::string& path, const testhost::Frame& frame, testhost::Depth depth, std::string* error,
                int pngLevel = kFastPngLevel);

}  // namespace ofxrender
