#pragma once
// A real exFAT drive mounted through FUSE (mount.exfat-fuse, as USB drives often are), for what
// the writeshim's stand-in for one cannot show: names that ignore case, and each name given an
// inode number of its own. An image of a few megabytes in a TempFolder, made with mkfs.exfat and
// mounted through a loop device in the test process's own mount namespace (tests/support/mounts.h),
// unmounted when the object goes. Where the machine lacks the programs (Debian packages exfat-fuse
// and exfatprogs), loop devices or FUSE, or the test is not root, it says why.
#include <string>

#include "tests/support/tempfolder.h"

class ExFatDrive
{
public:
    ExFatDrive();
    ~ExFatDrive();
    ExFatDrive(const ExFatDrive&) = delete;
    ExFatDrive& operator=(const ExFatDrive&) = delete;

    // Empty where it is mounted; else why not.
    const std::string& Unavailable() const { return why; }
    // Its root folder, ending in '/'.
    const std::string& Path() const { return root; }

private:
    TempFolder folder;
    std::string root, why;
};
