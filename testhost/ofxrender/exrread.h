#pragma once
// ofxrender's EXR reader: the header read and checked by our own parser (exrheader.h) before
// OpenEXR opens the file, then every chunk over the display window read, decompressed and checked
// to hold all of its rows before a pixel of it is used.
#include <string>

#include "testhost/ofxrender/image.h"

namespace ofxrender
{

// The display window is the frame: the data window's pixels land at their place in it, those
// outside it are dropped, and what it does not cover is transparent black. False with a one-line
// reason naming `path` once.
bool ReadExr(const std::string& path, Image* image, std::string* error);

}  // namespace ofxrender
