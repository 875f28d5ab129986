#pragma once
// What tells a file (or link, or device) from another that has taken its place: its device and
// inode, and, where the file system keeps it, when it was made. An inode number freed by a removal
// is soon given to the next file made, so that a file removed and made again, or a link re-pointed
// (a link cannot change, only be replaced), would otherwise pass for the one that was there.
#include <sys/types.h>

#include <string>

namespace ofxrender
{

struct EntryId {
    dev_t device = 0;
    ino_t inode = 0;
    bool bornKnown = false;  // the file system says when the file was made:
    long long bornSeconds = 0;
    unsigned bornNanoseconds = 0;
    bool link = false;
    std::string linkTarget;  // what a link leads to, as it says it
};

// Of the entry `name` of the folder open as `folder` (or AT_FDCWD), never following a link (unless
// `followLinks`: then of what it leads to): false with errno set where it cannot be looked at
// (ENOENT: nothing there).
bool EntryIdAt(int folder, const std::string& name, EntryId* id, bool followLinks = false);
// Of the open file `fd`.
bool EntryIdOf(int fd, EntryId* id);
// One entry: the same device and inode, made at the same moment where both say when, and a link
// that leads where it did.
bool SameEntry(const EntryId& a, const EntryId& b);

}  // namespace ofxrender
