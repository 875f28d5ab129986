#pragma once
// Writing a file whole, so that no reader ever sees part of one: the bytes go into a file beside
// the one they replace, which is renamed into place only once every write and the close have
// succeeded. A failed or interrupted write leaves the earlier file as it was (or no file), never a
// part of a frame; the file being written has no name until it is complete, where the file system
// allows (O_TMPFILE), and else a hidden one that a failure or a caught signal removes.
#include <cstddef>
#include <string>

namespace ofxrender {

// The file that writing `path` replaces: `path` in its folder's real place (".", ".." and links
// of the folders resolved), or, where `path` is a link that leads to something, what it leads to.
// A link that leads nowhere is itself replaced.
struct OutputTarget {
    std::string file;     // as an absolute path
    bool exists = false;  // there is such a file (or folder, or device) now
    bool regular = true;  // false for a device or a pipe, which is written in place, not replaced
};
// False, with errno set, when the folder of `path` cannot be resolved.
bool ResolveOutput(const std::string& path, OutputTarget* target);

// False with "cannot write PATH: REASON" (the system's reason) in `error`.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error);

// Has the caught signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ) remove a
// named file being written before the program ends as the signal would have ended it. For a
// program that writes one file at a time.
void RemovePartialFilesOnSignals();

}  // namespace ofxrender
