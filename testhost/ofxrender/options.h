#pragma once
// What the user asks of ofxrender on its command line.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testhost/host.h"
#include "testhost/ofxrender/image.h"

namespace ofxrender
{

struct Options {
    std::string plugin;
    bool help = false, list = false, describe = false;
    std::string context;
    std::vector<std::pair<std::string, std::string>> clips;   // clip name, pattern
    std::vector<std::pair<std::string, std::string>> params;  // name, value
    int first = 1, last = 5;
    std::string output = "out.%04d.png";
    int pngLevel = kFastPngLevel;
    std::optional<testhost::Depth> depth;  // --depth: of the frames given to the plug-in
    int width = 160, height = 120;
    std::string hostName = testhost::kOtherName;
    bool timing = false;
};

// The options of ofxrender's command line, each value checked as it is taken (a --help takes the
// place of all the rest): false with a one-line reason in `error`.
bool ParseArgs(int argc, char** argv, Options* o, std::string* error);

}  // namespace ofxrender
