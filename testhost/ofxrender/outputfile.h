#pragma once
// Writing a file as its plan says (outputplan.h), from what stands at its name when it is written.
//
// Right before the write the writer looks at the name again, through its folder: a folder, a link
// or a file that is no longer the one planned, or a file that appeared where there was none, is
// left as it is and the frame is refused. A new frame, or one that replaces a file, is written
// whole beside its name and put there only once every write and the close have succeeded, so that
// a failed write leaves the earlier file as it was (or no file), never a part of a frame. The new
// file has no name while it is written where the file system allows (O_TMPFILE, named through
// /proc), and else a hidden one (".NAME.partial-PID-N", made with O_EXCL, removed by the writer on
// a failure); which of the two is decided before any byte is written. A new file is made as any
// program makes one (its mode from the umask or the folder's default ACL); a replacement is made
// closed to all but its owner, then given the owner, group, permission bits and attributes of the
// file it replaces, and compared with it before any data goes in: where the system will not make
// the two match, it is discarded and the frame is written in place instead, truncated and
// rewritten where it is. No signal that a program can catch ends the program from the look at the
// name until the file is in place (signals.h); a device or a pipe, which has nothing whole to keep,
// is opened and written outside that window.
#include <cstddef>
#include <string>

#include "testhost/ofxrender/outputplan.h"

namespace ofxrender
{

// False with "cannot write PATH: REASON" (the system's reason, and what became of the file there
// where that is not plain) in `error`.
bool WriteWholeFile(const OutputPlan& plan, const void* data, std::size_t size, std::string* error);

}  // namespace ofxrender
