/*
 * Turns a sequence of files, or a clip drawn by the program, into frames the host can fetch one at
 * a time. ScanSequence or BuiltInClip fills a ClipFrames with size, depth and frame range;
 * ConnectClip gives that range and format to the effect's clip; ProvideFrames then installs a
 * callback for the frames around t, which reads or draws one through MakeFrame. ConnectClip has to
 * run first, as it empties the clip's stored frames. The callback writes its failure reason and
 * timings back into the same ClipFrames, so that object has to outlive it.
 */
#include "testhost/ofxrender/clips.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>

#include "imagelib/core/kxnumeric.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/synthetic.h"

using testhost::Depth;
using testhost::Frame;

namespace ofxrender {

namespace {

// stat follows links, so a link to a regular file counts as a file. A folder or a device does not,
// and a path that cannot be looked at is taken as having no file.
bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Draws frame t where the clip has no files, else reads its file and converts it to the clip's
// depth. `files.at` throws for a frame without a file, so the caller has to look in the map first.
// On failure `*ok` is false and an empty frame comes back.
Frame MakeFrame(const ClipFrames& c, int t, std::string* error, bool* ok)
{
    *ok = true;
    if (c.files.empty()) {
        if (c.builtInVectors) return SyntheticVectors(c.width, c.height, t, c.maxDisplacement, c.depth);
        return SyntheticSource(c.width, c.height, t, c.depth);
    }
    Image img;
    const std::string& path = c.files.at(t);
    // (the file may have gone, or changed, since it was scanned)
    const std::string frame = "clip \"" + c.clip + "\", frame " + std::to_string(t) + ": ";
    if (!ReadImage(path, &img, error)) {
        *error = frame + *error;
        *ok = false;
        return Frame();
    }
    // The host was told the scanned size, so a file of another size cannot stand in for the frame.
    // Depth is not compared here, since ToFrame is given the clip's own.
    if (img.width != c.width || img.height != c.height) {
        *error = frame + path + " changed during the run (it is now " + std::to_string(img.width) + "x" +
                 std::to_string(img.height) + ", not " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 ")";
        *ok = false;
        return Frame();
    }
    return ToFrame(img, c.depth, 4);
}

// What a file holds, as the depth refusal names it.
std::string HeldName(Depth depth) { return depth == Depth::Byte ? "8-bit" : depth == Depth::Short ? "16-bit" : "float"; }

// CPU seconds of the calling thread: a frame is made on the thread that fetches it.
double ThreadCpuSeconds()
{
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

}  // namespace

// The pointer leads into `clips` and holds until that vector is changed or destroyed.
const ClipFrames* SourceOf(const std::vector<ClipFrames>& clips)
{
    for (const ClipFrames& c : clips)
        if (c.clip == kSourceClip) return &c;
    return nullptr;
}

Depth DepthFor(const std::optional<Depth>& asked, Depth held) { return asked ? *asked : held; }

bool ScanSequence(const std::string& clip, const std::string& pattern, int first, int last,
                  const std::optional<Depth>& asked, ClipFrames* out, std::string* error)
{
    out->clip = clip;
    out->files.clear();
    // A range of 10-12 looks for 9 to 13. If 9 is absent and 13 exists, the clip ends up with
    // frames 10 to 13.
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
    Depth held = Depth::Byte;
    // Goes in frame order, so the lowest frame found sets the size and depth for the rest, even
    // when it is the neighbour before the range. The decoded pixels are dropped after each file,
    // so the scan keeps one image at a time.
    for (const auto& tf : out->files) {
        Image img;
        if (!ReadImage(tf.second, &img, error)) return false;
        if (tf.first == out->files.begin()->first) {
            out->width = img.width;
            out->height = img.height;
            held = img.depth;
        } else if (img.width != out->width || img.height != out->height) {
            *error = "clip \"" + clip + "\": " + tf.second + " is " + std::to_string(img.width) + "x" +
                     std::to_string(img.height) + ", " + out->files.begin()->second + " " + std::to_string(out->width) +
                     "x" + std::to_string(out->height) + ": the frames of a clip have one size";
            return false;
        } else if (img.depth != held) {
            // whatever --depth asks, as a size is: what a run gives must not depend on which frame is first
            *error = "clip \"" + clip + "\": " + tf.second + " is " + HeldName(img.depth) + ", " +
                     out->files.begin()->second + " " + HeldName(held) + ": the frames of a clip have one depth";
            return false;
        }
    }
    out->first = out->files.begin()->first;
    out->last = out->files.rbegin()->first;
    out->depth = DepthFor(asked, held);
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

void ProvideFrames(testhost::Effect* inst, ClipFrames& c, int t)
{
    // Frames from t-1 on stay, so a step from t to t+1 can reuse a stored frame t.
    testhost::Clip* clip = inst->FindClip(c.clip);
    while (!clip->frames.empty() && clip->frames.begin()->first < t - 1) clip->frames.erase(clip->frames.begin());
    // made on first use: a neighbour the plug-in does not look at is never read or drawn
    ClipFrames* cp = &c;
    // Keeps a pointer to `c` and a copy of t: `c` must not move or go away while the clip can
    // still call this.
    clip->makeFrame = [cp, t](double time, Frame* frame) {
        // Written as a negation so that a NaN time is refused too, and done before the cut to int
        // so that the value is known to fit.
        if (!(time >= t - 1 && time <= t + 1)) return false;
        const int u = KXTruncInt32(time);
        // A time of 4.5 is cut to 4, differs from it and is refused.
        if (time != u || u < cp->first || u > cp->last) return false;
        if (!cp->files.empty() && !cp->files.count(u)) return false;
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuSeconds();
        bool ok;
        std::string error;
        *frame = MakeFrame(*cp, u, &error, &ok);
        // The first reason stays; a later failure does not overwrite it.
        if (!ok && cp->failure.empty()) cp->failure = error;
        cp->makeCpuSeconds += ThreadCpuSeconds() - cpu0;
        cp->makeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        return ok;
    };
}

}  // namespace ofxrender
