#pragma once
// What tells a file (or link, or device) from another that has taken its place: its device and
// inode, and what the file system keeps that a new file at a freed inode number does not share:
// its handle (which holds the inode's generation) or, where it gives none, when it was made. An
// inode number freed by a removal is soon given to the next file made, so that a file removed and
// made again, or a link re-pointed (a link cannot change, only be replaced), would otherwise pass
// for the one that was there.
//
// The handle comes first: an overlay (a container's folders) copies a file or folder of its lower
// layer up when it is first written, which gives it a new birth time but keeps its device, inode
// number and handle. Where the system gives no handle (some FUSE mounts, older kernels) and the file
// system keeps no birth time (ext2, ext4 made with 128-byte inodes), a file made at a freed inode
// number cannot be told from the one that was there, and is taken for it.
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
    std::string linkTarget;    // what a link leads to, as it says it
    bool handleKnown = false;  // the file system gives a handle for it (name_to_handle_at):
    int handleType = 0;
    std::string handle;  // its bytes
};

// Of the entry `name` of the folder open as `folder` (or AT_FDCWD), never following a link (unless
// `followLinks`: then of what it leads to): false with errno set where it cannot be looked at
// (ENOENT: nothing there).
bool EntryIdAt(int folder, const std::string& name, EntryId* id, bool followLinks = false);
// Of the open file `fd`.
bool EntryIdOf(int fd, EntryId* id);
// One entry: the same device and inode, a link that leads where it did, and the same handle where
// both have one; else made at the same moment where both say when.
bool SameEntry(const EntryId& a, const EntryId& b);

}  // namespace ofxrender
