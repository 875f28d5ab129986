#pragma once
// An image as ofxrender holds one, read from a file or to be written to one: RGBA floats, top row
// first; the file formats it knows by name; and a file's bytes, encoded in memory.
#include <cstddef>
#include <string>
#include <vector>

#include "testhost/frame.h"

namespace ofxrender {

struct Image {
    int width = 0;
    int height = 0;
    testhost::Depth depth = testhost::Depth::Byte;  // what the file held: 8 or 16 bits, or float
    std::vector<float> rgba;  // width * height * 4, top row first
    float* Pixel(int x, int y) { return &rgba[((size_t)y * width + x) * 4]; }
    const float* Pixel(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

bool HaveExr();
// A file's format, by its name's extension in any case (".png", ".EXR"): the name given, never
// the name a link leads to.
enum class FileFormat { Png, Exr, Other };
FileFormat FormatOf(const std::string& path);
// Why a file named `path` (an "image" or "output" file, by `kind`) is not read or written: its
// extension is not .png or .exr, or it is .exr and the build (haveExr false) has no OpenEXR.
std::string UnsupportedFileReason(const std::string& path, const char* kind, bool haveExr);

// The zlib level PNG files are written with unless asked otherwise: fast, at some cost in size.
const int kFastPngLevel = 1;

// A file's bytes, encoded in memory, in large blocks (see testhost/largeblocks.h): an HD frame's
// rows cost a few page faults and no clearing pass, and its room is taken at once, so that the
// bytes go in without the copies and page faults of a buffer that grows.
using EncodedFile = std::vector<unsigned char, testhost::ZeroedBlocks<unsigned char>>;

// A host frame from an image (bottom row first, as OpenFX frames run) and back. Alpha-only
// frames take the image's alpha.
testhost::Frame ToFrame(const Image& image, testhost::Depth depth, int channels);
Image FromFrame(const testhost::Frame& frame);

}  // namespace ofxrender
