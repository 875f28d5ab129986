#pragma once
// The sizes of image ofxrender reads and makes (files read and the built-in clip): what every
// reader checks a header against before it takes memory for the pixels.
#include <string>

namespace ofxrender
{

// Sides and pixel count.
const int kMaxImageSide = 16384;
const long long kMaxImagePixels = 1LL << 26;  // 67108864: 8192 x 8192

// `what` names the image in the reason ("x.png", "--size").
bool CheckImageSize(long long width, long long height, const std::string& what, std::string* error);

}  // namespace ofxrender
