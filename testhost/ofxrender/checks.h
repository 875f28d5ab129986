#pragma once
// What ofxrender checks of a user's request before the first render: the limits it works within,
// the parsing of option values and the output pattern, each with a one-line reason on refusal.
#include <string>
#include <vector>

#include "testhost/ofxrender/imagesize.h"
#include "testhost/ofxrender/outputplan.h"

namespace ofxrender
{

// Frames: numbers within +-kMaxFrameNumber (a neighbour of any frame is a frame too), and at
// most kMaxFrames of them in one run.
const int kMaxFrameNumber = 9999999;
const int kMaxFrames = 100000;
// Digits of the frame-number field of a file pattern (%0Nd).
const int kMaxFieldWidth = 16;

// "WxH" for the built-in clip: at least 2 pixels a side, within the image limits.
bool ParseSize(const std::string& text, int* width, int* height, std::string* error);

// "N" or "FIRST-LAST" (either may be negative: "-3--1"), within the limits above.
bool ParseFrameRange(const std::string& text, int* first, int* last, std::string* error);

// A finite number, within [minimum, maximum] when the parameter declares them; `text` is the
// value as given, which a refusal repeats exactly.
bool CheckParamValue(const std::string& name, const std::string& text, double value, bool hasRange, double minimum,
                     double maximum, std::string* error);

// None of the files the outputs are planned to write (outputplan.h) is one of `inputs`: compared
// as the files they are, as planned, not looked up again; and no output is named as an input but
// for case in the input's folder, unless the folder is known to tell case apart or lists both
// names (namecase.h): where it ignores case the two are one file, though a FUSE drive may give
// them two inode numbers.
bool CheckOutputsAreNotInputs(const std::vector<OutputPlan>& outputs, const std::vector<std::string>& inputs,
                              std::string* error);

// Every frame-number field of `pattern`, given with `option` ("--source"), has at most
// kMaxFieldWidth digits: a wider one would name no file the user can mean.
bool CheckFieldWidths(const std::string& option, const std::string& pattern, std::string* error);

// An output pattern for frames first..last: a .png or .exr file name, with a frame-number field
// of at most kMaxFieldWidth digits, which it needs when more than one frame is rendered.
bool CheckOutputPattern(const std::string& pattern, int first, int last, std::string* error);

}  // namespace ofxrender
