#pragma once
// Names that differ only by case, and folders that may take them for one name: an exFAT or FAT
// drive (through FUSE too, where each name can even be given an inode number of its own), NTFS, a
// network share of such a drive, or a folder made to ignore case (chattr +F).
#include <string>

namespace ofxrender
{

// `name` with every letter of it in one case (UTF-8 names letter by letter, as the system's
// C.UTF-8 locale folds them; other bytes as they are): two names that differ only by case fold
// to one.
std::string FoldCase(const std::string& name);

// Whether the folder `folder` is known to tell names of two cases apart, from what it is: a file
// system that always does (ext2/3/4, btrfs, tmpfs, f2fs) and a folder of it not made to ignore
// case (the casefold flag).
bool FolderTellsCase(const std::string& folder);

}  // namespace ofxrender
