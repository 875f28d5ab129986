#pragma once
// Writing a file whole: every write and the close are checked, and a regular file that could not
// be written completely is removed rather than left behind damaged.
#include <cstddef>
#include <string>

namespace ofxrender {

// False with "cannot write PATH: REASON" (the system's reason) in `error`.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error);

}  // namespace ofxrender
