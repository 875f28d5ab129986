#pragma once
// The file patterns of ofxrender (--source, --clip, --output): a name with frame-number fields,
// each of which takes the frame number.
#include <cstddef>
#include <string>
#include <vector>

namespace ofxrender {

// A frame-number field of a file pattern: "%d" or "%Nd" ("%04d": four digits, zeros in front),
// at `pos`, `length` characters long. "%%" is a "%" of the name, as in printf, and never part of
// a field; any other "%" stands as it is.
struct FrameField {
    std::size_t pos = 0, length = 0;
    int width = 0;
};
// Every frame-number field of a pattern, first to last ("shot/%04d/f.%04d.png" has two).
std::vector<FrameField> FrameFields(const std::string& pattern);
// The pattern with the frame number put in every field, each at its own width, and "%" for every
// "%%".
std::string ExpandPattern(const std::string& pattern, int number);

}  // namespace ofxrender
