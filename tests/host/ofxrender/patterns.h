#pragma once
// A folder's path as the start of an ofxrender pattern: a "%" of the folder's own name is written
// "%%", so that it stays a "%" and never reads as a frame-number field (the test folders lie under
// the build tree, whose path is the user's checkout's).
#include <string>

namespace patterns
{

inline std::string PatternOf(const std::string& path)
{
    std::string escaped;
    for (char c : path) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

}  // namespace patterns
