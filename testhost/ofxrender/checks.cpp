#include "testhost/ofxrender/checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/outputfile.h"

namespace ofxrender {

namespace {

std::string Number(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const std::string t(suffix);
    if (s.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower((unsigned char)s[s.size() - t.size() + i]) != t[i]) return false;
    return true;
}

// A frame number at `s`: optional minus sign and digits; `end` receives where it stops.
bool ParseFrameNumber(const char* s, const char** end, long long* value)
{
    const char* p = s;
    if (*p == '-') ++p;
    if (!std::isdigit((unsigned char)*p)) return false;
    errno = 0;
    char* e = nullptr;
    *value = std::strtoll(s, &e, 10);
    *end = e;
    return errno == 0;
}

// The folder part of a file name, ending in '/' ("" for a name in the current folder).
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The first part of `folder` that is there but is not a folder ("afile" of "afile/sub"); the
// folder itself when no part of it can be told to be one.
std::string FirstNotAFolder(const std::string& folder)
{
    struct stat st;
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return part;
    }
    return folder;
}

}  // namespace

bool CheckImageSize(long long width, long long height, const std::string& what, std::string* error)
{
    if (width < 1 || height < 1) {
        *error = what + ": an image needs at least one pixel each way";
        return false;
    }
    if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return true;
    *error = what + ": " + std::to_string(width) + "x" + std::to_string(height) + " is too large (at most " +
             std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImagePixels) + " pixels)";
    return false;
}

bool ParseSize(const std::string& text, int* width, int* height, std::string* error)
{
    const std::size_t x = text.find('x');
    auto side = [&](const std::string& s, long long* v) {
        if (s.empty() || s.size() > 9) return false;
        for (char c : s)
            if (!std::isdigit((unsigned char)c)) return false;
        *v = std::atoll(s.c_str());
        return true;
    };
    long long w = 0, h = 0;
    if (x == std::string::npos || !side(text.substr(0, x), &w) || !side(text.substr(x + 1), &h)) {
        *error = "--size takes WxH, e.g. 160x120, not \"" + text + "\"";
        return false;
    }
    if (w < 2 || h < 2) {
        *error = "--size: the built-in clip needs at least 2x2 pixels, not " + text;
        return false;
    }
    if (!CheckImageSize(w, h, "--size", error)) return false;
    *width = (int)w;
    *height = (int)h;
    return true;
}

bool ParseFrameRange(const std::string& text, int* first, int* last, std::string* error)
{
    const std::string usage = "--frames takes FIRST-LAST or one frame number, not \"" + text + "\"";
    const char* end = nullptr;
    long long f = 0, l = 0;
    if (!ParseFrameNumber(text.c_str(), &end, &f)) {
        *error = usage;
        return false;
    }
    l = f;
    if (*end == '-' && !ParseFrameNumber(end + 1, &end, &l)) {
        *error = usage;
        return false;
    }
    if (*end != 0) {
        *error = usage;
        return false;
    }
    if (f < -kMaxFrameNumber || f > kMaxFrameNumber || l < -kMaxFrameNumber || l > kMaxFrameNumber) {
        *error = "--frames: frame numbers run from " + std::to_string(-kMaxFrameNumber) + " to " +
                 std::to_string(kMaxFrameNumber) + ", not \"" + text + "\"";
        return false;
    }
    if (l < f) {
        *error = "--frames: the last frame comes before the first in \"" + text + "\"";
        return false;
    }
    if (l - f + 1 > kMaxFrames) {
        *error = "--frames: at most " + std::to_string(kMaxFrames) + " frames in one run, not " +
                 std::to_string(l - f + 1);
        return false;
    }
    *first = (int)f;
    *last = (int)l;
    return true;
}

bool CheckParamValue(const std::string& name, const std::string& text, double value, bool hasRange, double minimum,
                     double maximum, std::string* error)
{
    const std::string range = hasRange ? " from " + Number(minimum) + " to " + Number(maximum) : "";
    if (std::isfinite(value) && (!hasRange || (value >= minimum && value <= maximum))) return true;
    // The value as given: a rounded one could read as inside the range it was refused by.
    *error = name + " takes a number" + range + ", not " + text;
    return false;
}

bool CheckOutputsAreNotInputs(const std::string& pattern, int first, int last,
                              const std::vector<std::string>& inputs, std::string* error)
{
    std::set<std::pair<dev_t, ino_t>> files;
    struct stat st;
    for (const std::string& in : inputs)
        if (stat(in.c_str(), &st) == 0) files.insert({st.st_dev, st.st_ino});
    for (int t = first; t <= last; ++t) {
        const std::string path = ExpandPattern(pattern, t);
        if (stat(path.c_str(), &st) == 0 && files.count({st.st_dev, st.st_ino})) {
            *error = "--output would write " + path + ", which is one of the input files";
            return false;
        }
    }
    return true;
}

bool CheckOutputPattern(const std::string& pattern, int first, int last, std::string* error)
{
    const std::vector<FrameField> fields = FrameFields(pattern);
    for (const FrameField& f : fields)
        if (f.width > kMaxFieldWidth) {
            *error = "--output: a frame-number field has at most " + std::to_string(kMaxFieldWidth) + " digits, not \"" +
                     pattern.substr(f.pos, f.length) + "\"";
            return false;
        }
    if (fields.empty() && last > first) {
        *error = "--output \"" + pattern + "\" has no frame-number field (such as %04d) for the " +
                 std::to_string(last - first + 1) + " frames: each would overwrite the last";
        return false;
    }
    const bool png = EndsWithNoCase(pattern, ".png"), exr = EndsWithNoCase(pattern, ".exr");
    if (!png && !(exr && HaveExr())) {
        *error = "--output \"" + pattern + "\": " + UnsupportedFileReason(pattern, "output", HaveExr());
        return false;
    }
    return true;
}

bool CheckOutputPlaces(const std::string& pattern, int first, int last, std::string* error)
{
    // The frame is named only where the folder changes with it.
    bool perFrame = false;
    for (const FrameField& f : FrameFields(pattern)) perFrame = perFrame || f.pos < FolderOf(pattern).size();
    const std::string refused = "--output \"" + pattern + "\": ";
    std::set<std::string> folders;
    std::map<std::string, std::pair<int, std::string>> written;  // file -> the frame and its name
    struct stat st;
    for (int t = first; t <= last; ++t) {
        const std::string path = ExpandPattern(pattern, t);
        const std::string folder = FolderOf(path);
        const std::string frame = perFrame ? " (frame " + std::to_string(t) + ")" : "";
        if (folders.insert(folder).second) {
            const std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
            const std::string name = folder.empty() ? "the current folder" : "the folder " + shown;
            const char* dir = folder.empty() ? "." : folder.c_str();
            const bool found = stat(dir, &st) == 0;
            const int why = found ? 0 : errno;
            if (why == ENOENT) {
                *error = refused + name + frame + " does not exist";
                return false;
            }
            if (why == ENOTDIR || (found && !S_ISDIR(st.st_mode))) {
                *error = refused + FirstNotAFolder(shown) + frame + " is not a folder";
                return false;
            }
            if (!found) {
                *error = refused + "cannot use " + name + frame + ": " + std::strerror(why);
                return false;
            }
            if (access(dir, W_OK | X_OK) != 0) {
                const int denied = errno;
                *error = refused + "cannot write in " + name + frame + ": " + std::strerror(denied);
                return false;
            }
        }
        // The file the frame will replace, as it will be opened: "." and ".." resolved, links
        // followed where they lead somewhere.
        OutputTarget target;
        if (!ResolveOutput(path, &target)) {
            const int why = errno;
            *error = refused + "cannot use the folder of " + path + ": " + std::strerror(why);
            return false;
        }
        if (target.exists) {
            if (stat(target.file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                *error = refused + path + " is a folder";
                return false;
            }
            if (access(target.file.c_str(), W_OK) != 0) {
                const int denied = errno;
                *error = refused + "cannot write over " + path + ": " + std::strerror(denied);
                return false;
            }
            // a link to a file in another folder: the new frame is made beside that file
            const std::string there = FolderOf(target.file);
            if (target.regular && access(there.c_str(), W_OK | X_OK) != 0) {
                const int denied = errno;
                *error = refused + "cannot write in the folder " + there.substr(0, there.size() - 1) + " where " +
                         path + " leads: " + std::strerror(denied);
                return false;
            }
        }
        const auto seen = written.emplace(target.file, std::make_pair(t, path));
        if (!seen.second) {
            const auto& earlier = seen.first->second;
            *error = refused + "frame " + std::to_string(t) + " would overwrite frame " + std::to_string(earlier.first) +
                     ": " + earlier.second + " and " + path + " are one file";
            return false;
        }
    }
    return true;
}

}  // namespace ofxrender
