#pragma once
// What ofxrender reads of an EXR file, decided from its header before any pixel is decoded: the
// channels that make its colour, and where its data window's pixels land in the frame, which is
// its display window. Plain values here, so that the choices build and are tested with or without
// OpenEXR.
#include <string>
#include <vector>

#include "testhost/ofxrender/imagesize.h"

namespace ofxrender
{

// A channel as the file's header describes it: its samples' type (as the header numbers them), and
// how often it is sampled each way.
enum class ExrSampleType { Uint = 0, Half = 1, Float = 2 };
struct ExrChannel {
    std::string name;
    ExrSampleType type = ExrSampleType::Half;
    int xSampling = 1, ySampling = 1;
    int Bytes() const { return type == ExrSampleType::Half ? 2 : 4; }
};

// The channels that make the colour: the file's R, G and B (those there are: a missing one reads
// 0), or, in a file with none of them, its Y, read as gray into R, G and B (`fromY`); each with
// its A when there is one (else 1). A file whose only channel is A is a matte, its colour 0. False
// with a one-line reason, naming the file once, for a file with no colour to read (its channels
// named, as many as fit a line), colour stored as luminance and chroma, or a channel read that
// holds unsigned integers or is subsampled.
bool ChooseExrColour(const std::vector<ExrChannel>& channels, const std::string& path, bool* fromY, std::string* error);

// A window of a file: its first and last pixel each way, as OpenEXR's Box2i holds them.
struct ExrBox {
    long long minX = 0, minY = 0, maxX = -1, maxY = -1;
};

// Where a data window is read into a display window's frame: rows y0..y1 and columns x0..x1 (in
// the file's coordinates) are the pixels of both; the rest of the frame is transparent black.
struct ExrPlacement {
    int width = 0, height = 0;  // the frame: the display window's size
    bool empty = true;          // the windows do not meet: no pixel is read
    long long x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    // Rows are decoded whole, all of the data window's columns: 0 when those lie in the frame,
    // so that they are read straight into it; else the rows read at a time into a band of the
    // data window's width, whose columns x0..x1 are copied.
    int bandRows = 0;
};

// Rows of the data window that ofxrender decodes around a display window: at most this wide,
// and this many pixels in all (twice an image's limits). The header's checks (exrheader.h) hold
// the whole data window to kMaxExrRowPixels a side.
const long long kMaxExrRowPixels = 2LL * kMaxImageSide;
const long long kMaxExrReadPixels = 2 * kMaxImagePixels;
// Pixels of a band of rows wider than the frame (16 MB of RGBA floats).
const long long kExrBandPixels = 1LL << 20;

// The display window within the image limits (CheckImageSize), the data window's rows over it
// within the limits above. False with a one-line reason naming `path`.
bool PlaceExrWindows(const ExrBox& display, const ExrBox& data, const std::string& path, ExrPlacement* out,
                     std::string* error);

// OpenEXR's message of a failure of `path`, which names the file itself ("Cannot read image file
// "x.exr". ..."), without that name: the caller's line names it once. On one line, and saying
// "Cannot read image file." once at most, however many times the library says it.
std::string ExrMessage(const std::string& what, const std::string& path);

}  // namespace ofxrender
