#pragma once
// Image files for ofxrender: PNG (8 and 16 bits) through libpng and, when the build has it,
// OpenEXR float through the OpenEXR library. Images are held as RGBA floats, top row first. Files
// are read from their paths, and encoded into bytes in memory: writing those bytes to a file is the
// writer's (outputfile.h; writeimage.h puts the two together).
#include <cstddef>
#include <string>
#include <vector>

#include "testhost/frame.h"
#include "testhost/ofxrender/framepattern.h"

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
// OpenEXR reads and writes a file's chunks on threads of its own: as many as the CPUs this process
// may run on (its affinity), from the first EXR file read or written on. SetExrThreads sets another
// count for the reads and writes after it (1: the calling thread alone), ExrThreads the count in
// use. The bytes written are the same at any count.
void SetExrThreads(int threads);
int ExrThreads();
// By extension: ".png" or ".exr". False with a one-line reason in `error`.
bool ReadImage(const std::string& path, Image* image, std::string* error);
// The zlib level PNG files are written with unless asked otherwise: fast, at some cost in size.
const int kFastPngLevel = 1;

// A file's bytes, encoded in memory, in large blocks (see testhost/largeblocks.h): an HD frame's
// rows cost a few page faults and no clearing pass, and its room is taken at once, so that the
// bytes go in without the copies and page faults of a buffer that grows.
using EncodedFile = std::vector<unsigned char, testhost::ZeroedBlocks<unsigned char>>;

// The file of `format`: PNG of 8 bits for a `depth` of bytes, else 16 (values clamped to 0..1), deflated
// at `pngLevel` (0 none to 9 smallest); EXR float. False with the reason ("out of memory") in
// `reason`.
bool EncodeImage(FileFormat format, const Image& image, testhost::Depth depth, int pngLevel, EncodedFile* out,
                 std::string* reason);
// A host frame, encoded as EncodeImage(FromFrame(frame)) encodes it; PNG goes row by row, without
// a float image of the whole frame.
bool EncodeFrame(FileFormat format, const testhost::Frame& frame, testhost::Depth depth, int pngLevel, EncodedFile* out,
                 std::string* reason);

// A host frame from an image (bottom row first, as OpenFX frames run) and back. Alpha-only
// frames take the image's alpha.
testhost::Frame ToFrame(const Image& image, testhost::Depth depth, int channels);
Image FromFrame(const testhost::Frame& frame);

}  // namespace ofxrender
