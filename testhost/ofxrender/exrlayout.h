#pragma once
// What ofxrender reads of an EXR file, decided from its header before any pixel is decoded: the
// channels that make its colour. Plain values here, so that the choices build and are tested with
// or without OpenEXR.
#include <string>
#include <vector>

namespace ofxrender
{

// A channel as the file's header describes it.
struct ExrChannel {
    std::string name;
    bool unsignedInt = false;  // UINT, not HALF or FLOAT
    int xSampling = 1, ySampling = 1;
};

// The channels that make the colour: the file's R, G and B (those there are: a missing one reads
// 0), or, in a file with none of them, its Y, read as gray into R, G and B (`fromY`); each with
// its A when there is one (else 1). A file whose only channel is A is a matte, its colour 0. False
// with a one-line reason, naming the file once, for a file with no colour to read (its channels
// named, as many as fit a line), colour stored as luminance and chroma, or a channel read that
// holds unsigned integers or is subsampled.
bool ChooseExrColour(const std::vector<ExrChannel>& channels, const std::string& path, bool* fromY, std::string* error);

// OpenEXR's message of a failure of `path`, which names the file itself ("Cannot read image file
// "x.exr". ..."), without that name: the caller's line names it once.
std::string ExrMessage(const std::string& what, const std::string& path);

}  // namespace ofxrender
