#pragma once
// Writing a file as its plan says (outputplan.h). A new file, or one replaced, is written whole
// beside its name and renamed onto it only once every write and the close have succeeded, so that
// a failed or interrupted write leaves the earlier file as it was (or no file), never a part of a
// frame. The file being written has no name until it is complete where the file system allows
// (O_TMPFILE, named through /proc), and else a hidden one that a failure or a caught signal
// removes; which of the two is decided before any byte is written. It is made open to its owner
// alone and opened up to its final permission bits only once its bytes are in. A file written in
// place is truncated and written where it is.
#include <cstddef>
#include <string>

#include "testhost/ofxrender/outputplan.h"

namespace ofxrender {

// False with "cannot write PATH: REASON" (the system's reason, and what became of the file there
// where that is not plain) in `error`.
bool WriteWholeFile(const OutputPlan& plan, const void* data, std::size_t size, std::string* error);

// Has the caught signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) remove a named file
// being written before the program ends as the signal would have ended it, and has a write beyond
// the file-size limit fail with "File too large" (SIGXFSZ ignored) rather than end the program
// without a word. For a program that writes one file at a time.
void HandleSignalsWhileWriting();

}  // namespace ofxrender
