#include "testhost/ofxrender/namecase.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>

namespace ofxrender
{

namespace
{

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// The letter (code point) that starts at `*at` of `s` (UTF-8), `*at` moved past it; -1, `*at`
// moved one byte on, where no letter starts there.
long NextLetter(const std::string& s, std::size_t* at)
{
    static const unsigned char kLead[] = {0x7F, 0x1F, 0x0F, 0x07};  // the letter's bits in its first byte
    const unsigned char first = (unsigned char)s[*at];
    const int more = first < 0x80             ? 0
                     : (first & 0xE0) == 0xC0 ? 1
                     : (first & 0xF0) == 0xE0 ? 2
                     : (first & 0xF8) == 0xF0 ? 3
                                              : -1;
    if (more < 0 || s.size() - *at <= (std::size_t)more) {
        ++*at;
        return -1;
    }
    long letter = first & kLead[more];
    for (int i = 1; i <= more; ++i) {
        const unsigned char next = (unsigned char)s[*at + (std::size_t)i];
        if ((next & 0xC0) != 0x80) {
            ++*at;
            return -1;
        }
        letter = letter << 6 | (next & 0x3F);
    }
    *at += (std::size_t)more + 1;
    return letter;
}

void PutLetter(long c, std::string* out)
{
    if (c < 0x80) {
        *out += (char)c;
    } else if (c < 0x800) {
        *out += (char)(0xC0 | c >> 6);
        *out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += (char)(0xE0 | c >> 12);
        *out += (char)(0x80 | (c >> 6 & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    } else {
        *out += (char)(0xF0 | c >> 18);
        *out += (char)(0x80 | (c >> 12 & 0x3F));
        *out += (char)(0x80 | (c >> 6 & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    }
}

// Case folding whatever locale the program runs in; ASCII alone where C.UTF-8 is missing.
locale_t Letters()
{
    static const locale_t letters = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return letters;
}

}  // namespace

std::string FoldCase(const std::string& name)
{
    std::string folded;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t from = at;
        const long c = NextLetter(name, &at);
        if (c < 0) {
            folded += name.substr(from, at - from);
        } else if (Letters()) {
            // (upper, then lower: a letter with no single capital, or two small forms, folds too)
            PutLetter((long)towlower_l(towupper_l((wint_t)c, Letters()), Letters()), &folded);
        } else {
            PutLetter(c < 0x80 && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c, &folded);
        }
    }
    return folded;
}

bool FolderTellsCase(const std::string& folder)
{
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) return false;
    switch ((unsigned long)fs.f_type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
        break;
    default:
        return false;
    }
    // ext4, f2fs and tmpfs fold the names of a folder given the casefold flag (chattr +F)
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool read = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    const int why = errno;
    close(fd);
    // (one that keeps no flags at all, as tmpfs did once, has no casefold flag either)
    return read ? !(flags & FS_CASEFOLD_FL) : why == ENOTTY;
}

}  // namespace ofxrender
