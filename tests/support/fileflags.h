#pragma once
// A file or folder made append-only or immutable for a test (the inode flags FS_APPEND_FL and
// FS_IMMUTABLE_FL of <linux/fs.h>, which root may set where the file system keeps them), and given
// back the flags it had when the object goes, so that the test's folder can be removed. The flags
// stay with the file it was when the object was made, whatever is at its name later.
#include <string>

class FileFlags
{
public:
    // `flags` are added to those `path` has.
    FileFlags(const std::string& path, int flags);
    ~FileFlags();
    FileFlags(const FileFlags&) = delete;
    FileFlags& operator=(const FileFlags&) = delete;

    // Empty where the flags are set; else why not, for the test to skip with.
    const std::string& Unavailable() const { return why; }

private:
    int fd = -1;
    int before = 0;
    std::string why;
};
