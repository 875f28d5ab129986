#pragma once
// What keeps a frame from being written at its name, and what decides whether it can replace the
// file there: one set of checks, made when the frames are planned (outputplan.h) and made again
// right before each frame is written (outputfile.h), so that a file, device or folder that became
// unwritable during the run (made read-only, immutable, mounted over) is refused then as it would
// have been at the start, and never written over by a rename that its mode does not stop.
//
// Each check takes a folder open as `at` (or AT_FDCWD) and a name in it, as the plan looks through
// paths and the writer through the folders it holds open.
#include <sys/stat.h>

#include <string>

namespace ofxrender
{

// What a folder allows of the entries a frame takes.
struct FolderState {
    struct stat st;
    // Why no file can be made in it ("Permission denied", "it is immutable (chattr +i)"), or empty.
    std::string noNewFiles;
    // chattr +a: entries are added to it and never renamed or removed, so that a frame made beside
    // its name could never take the name, nor be taken away again.
    bool appendOnly = false;
};

// The folder `folder` of `at`: false with errno set where it cannot be looked at.
bool LookAtFolder(int at, const std::string& folder, FolderState* state);

// Whether the user may replace (rename onto, or remove) the entry `entry` of the folder: in a
// sticky folder (/tmp, a shared 1777 or 3775 folder) only the entry's owner, the folder's owner
// and root may.
bool MayReplaceName(const FolderState& folder, const struct stat& entry);

// Whether a frame may be made beside the file `entry` (a regular file) of the folder and renamed
// onto it: the folder takes new files and renames, the user may replace the name, and no other
// link would keep the old frame.
bool Replaceable(const FolderState& folder, const struct stat& entry);

// Why the file or device `name` of `at` (no link) cannot be written over, or into, as the user
// running: immutable or append-only, another file mounted on its name where the frame would be
// renamed onto it (`renamedOnto`), or no write access ("Permission denied"). Empty where it can.
std::string WhyNotWritable(int at, const std::string& name, bool renamedOnto);

// Where /proc names the open file `fd`.
std::string ProcName(int fd);

// A file with no name (O_TMPFILE) made in the folder `folder` of `at`, open for writing, where
// /proc can name it once complete: its descriptor, or -1.
int OpenUnnamed(int at, const std::string& folder, mode_t mode);

// Whether such a file can be made there: all that an append-only folder takes whole.
bool MakesUnnamedFiles(int at, const std::string& folder);

}  // namespace ofxrender
