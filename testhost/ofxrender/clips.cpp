#include "testhost/ofxrender/clips.h"

#include <sys/stat.h>

#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"

using testhost::Depth;
using testhost::Frame;

namespace ofxrender {

namespace {

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Frame MakeFrame(const ClipFrames& c, int t, std::string* error, bool* ok)
{
    *ok = true;
    if (c.files.empty()) {
        if (c.builtInVectors) return SyntheticVectors(c.width, c.height, t, c.maxDisplacement, c.depth);
        return SyntheticSource(c.width, c.height, t, c.depth);
    }
    Image img;
    const std::string& path = c.files.at(t);
    if (!ReadImage(path, &img, error)) {
        *ok = false;
        return Frame();
    }
    // the file may have changed since it was scanned
    if (img.width != c.width || img.height != c.height) {
        *error = path + ": changed while rendering (now " + std::to_string(img.width) + "x" +
                 std::to_string(img.height) + ")";
        *ok = false;
        return Frame();
    }
    return ToFrame(img, c.depth, 4);
}

}  // namespace

Depth DepthFor(const std::string& option, int bits)
{
    if (option == "8") return Depth::Byte;
    if (option == "16") return Depth::Short;
    if (option == "float") return Depth::Float;
    return bits == 8 ? Depth::Byte : bits == 16 ? Depth::Short : Depth::Float;
}

bool ScanSequence(const std::string& clip, const std::string& pattern, int first, int last,
                  const std::string& depthOption, ClipFrames* out, std::string* error)
{
    out->clip = clip;
    out->files.clear();
    for (int t = first - 1; t <= last + 1; ++t) {
        const std::string path = ExpandPattern(pattern, t);
        if (FileExists(path)) out->files[t] = path;
    }
    if (out->files.empty()) {
        *error = "no file for clip \"" + clip + "\" matches " + pattern + " in frames " + std::to_string(first) + "-" +
                 std::to_string(last);
        return false;
    }
    // the neighbours outside the range are optional, every frame of it is not
    for (int t = first; t <= last; ++t)
        if (!out->files.count(t)) {
            *error = "clip \"" + clip + "\": frame " + std::to_string(t) + " is missing (no file " +
                     ExpandPattern(pattern, t) + ")";
            return false;
        }
    int bits = 8;
    for (const auto& tf : out->files) {
        Image img;
        if (!ReadImage(tf.second, &img, error)) return false;
        if (tf.first == out->files.begin()->first) {
            out->width = img.width;
            out->height = img.height;
            bits = img.bits;
        } else if (img.width != out->width || img.height != out->height) {
            *error = "clip \"" + clip + "\": " + tf.second + " is " + std::to_string(img.width) + "x" +
                     std::to_string(img.height) + ", " + out->files.begin()->second + " " + std::to_string(out->width) +
                     "x" + std::to_string(out->height) + ": the frames of a clip have one size";
            return false;
        }
    }
    out->first = out->files.begin()->first;
    out->last = out->files.rbegin()->first;
    out->depth = DepthFor(depthOption, bits);
    return true;
}

ClipFrames BuiltInClip(const std::string& clip, int width, int height, Depth depth, int first, int last,
                       double maxDisplacement)
{
    ClipFrames c;
    c.clip = clip;
    c.width = width;
    c.height = height;
    c.depth = depth;
    c.builtInVectors = clip == "Motion Vectors";
    c.maxDisplacement = maxDisplacement;
    c.first = first - 1;
    c.last = last + 1;
    return c;
}

void ConnectClip(testhost::Effect* inst, const ClipFrames& c)
{
    // only the frames provided below exist: the format describes them and holds no pixels
    inst->SetClipFrames(c.clip, c.first, c.last, Frame::Describe(c.width, c.height, c.depth, 4));
    testhost::Clip* clip = inst->FindClip(c.clip);
    clip->autoFrames = false;
    clip->frames.clear();
}

bool ProvideFrames(testhost::Effect* inst, const ClipFrames& c, int t, std::string* error)
{
    testhost::Clip* clip = inst->FindClip(c.clip);
    while (!clip->frames.empty() && clip->frames.begin()->first < t - 1) clip->frames.erase(clip->frames.begin());
    for (int u = t - 1; u <= t + 1; ++u) {
        if (u < c.first || u > c.last || clip->frames.count(u)) continue;
        if (!c.files.empty() && !c.files.count(u)) continue;
        bool ok;
        Frame f = MakeFrame(c, u, error, &ok);
        if (!ok) return false;
        inst->SetFrame(c.clip, u, std::move(f));
    }
    return true;
}

}  // namespace ofxrender
