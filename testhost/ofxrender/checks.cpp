#include "testhost/ofxrender/checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "testhost/ofxrender/framepattern.h"
#include "testhost/ofxrender/image.h"
#include "testhost/ofxrender/namecase.h"
#include "testhost/ofxrender/text.h"

namespace ofxrender
{

namespace
{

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

// The names the folder `folder` lists (none where it cannot be read).
std::set<std::string> Listed(const std::string& folder)
{
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    return names;
}

// What an output folder tells of names that differ only by case, looked at once.
struct CaseFacts {
    bool tells = false;           // it is known to tell them apart
    std::set<std::string> names;  // else those it lists, which it tells apart
};

}  // namespace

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
        *error =
            "--frames: at most " + std::to_string(kMaxFrames) + " frames in one run, not " + std::to_string(l - f + 1);
        return false;
    }
    *first = (int)f;
    *last = (int)l;
    return true;
}

bool CheckParamValue(const std::string& name, const std::string& text, double value, bool hasRange, double minimum,
                     double maximum, std::string* error)
{
    const std::string range = hasRange ? " from " + NumberText(minimum) + " to " + NumberText(maximum) : "";
    if (std::isfinite(value) && (!hasRange || (value >= minimum && value <= maximum))) return true;
    // The value as given: a rounded one could read as inside the range it was refused by.
    *error = name + " takes a number" + range + ", not " + text;
    return false;
}

bool CheckOutputsAreNotInputs(const std::vector<OutputPlan>& outputs, const std::vector<std::string>& inputs,
                              std::string* error)
{
    std::set<std::pair<dev_t, ino_t>> files;
    // Each input by its folder and its name folded to one case (the name given, and where it is
    // a link, the name it leads to): an output of the same name but for case, in the same folder,
    // may be the input where the folder ignores case, which an inode number does not tell (a
    // FUSE drive gives each name a number of its own).
    std::map<std::tuple<dev_t, ino_t, std::string>, std::vector<std::pair<std::string, std::string>>> folded;
    struct stat st;
    const auto byName = [&](const std::string& path, const std::string& input) {
        std::string folder, name;
        SplitPath(path, &folder, &name);
        struct stat in;
        if (stat(folder.c_str(), &in) == 0) folded[{in.st_dev, in.st_ino, FoldCase(name)}].push_back({name, input});
    };
    for (const std::string& in : inputs) {
        if (stat(in.c_str(), &st) == 0) files.insert({st.st_dev, st.st_ino});
        byName(in, in);
        if (lstat(in.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char* real = realpath(in.c_str(), nullptr);
            if (real) byName(real, in);
            std::free(real);
        }
    }
    std::map<std::pair<dev_t, ino_t>, CaseFacts> folders;
    for (const OutputPlan& out : outputs) {
        // a new file is no input, and a device no file
        if ((out.way == WriteWay::Replace || out.way == WriteWay::InPlace) &&
            files.count({out.file.id.device, out.file.id.inode})) {
            *error = "--output would write " + out.path + ", which is one of the input files";
            return false;
        }
        if (out.way == WriteWay::Device) continue;
        const PlannedEntry& f = out.file;
        const auto same = folded.find({f.folderId.device, f.folderId.inode, FoldCase(f.name)});
        if (same == folded.end()) continue;
        for (const auto& input : same->second) {
            if (input.first == f.name) continue;  // the same name is the same file, told above
            const auto known = folders.emplace(std::make_pair(f.folderId.device, f.folderId.inode), CaseFacts());
            CaseFacts& folder = known.first->second;
            if (known.second && !(folder.tells = FolderTellsCase(f.folder))) folder.names = Listed(f.folder);
            // or it lists the two names apart
            if (folder.tells || (folder.names.count(input.first) && folder.names.count(f.name))) continue;
            *error = "--output would write " + out.path + ", which differs from the input file " + input.second +
                     " only by case, in a folder that may take the two for one";
            return false;
        }
    }
    return true;
}

bool CheckFieldWidths(const std::string& option, const std::string& pattern, std::string* error)
{
    for (const FrameField& f : FrameFields(pattern))
        if (f.width > kMaxFieldWidth) {
            *error = option + ": a frame-number field has at most " + std::to_string(kMaxFieldWidth) +
                     " digits, not \"" + pattern.substr(f.pos, f.length) + "\"";
            return false;
        }
    return true;
}

bool CheckOutputPattern(const std::string& pattern, int first, int last, std::string* error)
{
    if (!CheckFieldWidths("--output", pattern, error)) return false;
    const std::vector<FrameField> fields = FrameFields(pattern);
    if (fields.empty() && last > first) {
        *error = "--output \"" + pattern + "\" has no frame-number field (such as %04d) for the " +
                 std::to_string(last - first + 1) + " frames: each would overwrite the last";
        return false;
    }
    const FileFormat format = FormatOf(pattern);
    if (format != FileFormat::Png && !(format == FileFormat::Exr && HaveExr())) {
        *error = "--output \"" + pattern + "\": " + UnsupportedFileReason(pattern, "output", HaveExr());
        return false;
    }
    return true;
}

}  // namespace ofxrender
