#pragma once
// Writing a file as its plan says (outputplan.h), from what stands at its name when it is written.
//
// Right before the write the writer looks at the name again, through its folder: a folder, a link
// or a file that is no longer the one planned, or a file that appeared where there was none, is
// left as it is and the frame is refused; so is what the plan would have refused, made so during
// the run (a frame made read-only, immutable or append-only, a folder that takes no new files:
// the checks of writable.h), and what the plan would have written in place is written in place.
// A new frame, or one that replaces a file, is written whole beside its name and put there only
// once every write and the close have succeeded, so that a failed write leaves the earlier file as
// it was (or no file), never a part of a frame. The new file has no name while it is written where
// the file system allows (O_TMPFILE, named through /proc), and else a hidden one
// (".NAME.partial-PID-N", cut between letters, made with O_EXCL, removed by the writer on a
// failure); which of the two is decided before any byte is written. A new frame takes its name
// with a rename that replaces nothing (RENAME_NOREPLACE), else a second link; on a drive that does
// neither (exFAT and FAT through FUSE), it takes the name first with an empty file of its own,
// made O_EXCL, and replaces that once it is seen to be still there. In an append-only folder
// (chattr +a), which never gives a name up, a new frame is made unnamed, written, synced and only
// then linked at its name.
// A new file is made as any program makes one (its mode from the umask or the folder's default
// ACL); a replacement is made closed to all but its owner, then given the owner, group, permission
// bits, file flags and attributes of the file it replaces (filematch.h), and compared with it
// before any data goes in: where the system will not make the two match, it is discarded and the
// frame is written in place instead, truncated and rewritten where it is; where giving them fails
// for want of room or through a failing disk, the old file is kept and the write fails.
// Two runs that write the same frames at once leave each frame whole, one run's or the other's:
// whichever was put in place last.
// No signal that a program can catch ends the program from the look at the name until the file
// is in place (signals.h); a device or a pipe, which has nothing whole to keep, is opened and
// written outside that window, and a pipe put at a frame's name during the run is never waited on
// within it (what a frame opens there opens at once, and is then looked at).
#include <cstddef>
#include <string>

#include "testhost/ofxrender/outputplan.h"

namespace ofxrender
{

// False with "cannot write PATH: REASON" (the system's reason, and what became of the file there
// where that is not plain) in `error`.
bool WriteWholeFile(const OutputPlan& plan, const void* data, std::size_t size, std::string* error);

}  // namespace ofxrender
