#pragma once
// The input clips of an ofxrender run: a sequence of files is scanned and checked whole before the
// first render and read again frame by frame as the render needs it; the built-in clip is drawn
// frame by frame. The host holds only the frames around the one being rendered.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testhost/host.h"

namespace ofxrender {

struct ClipFrames {
    std::string clip;                   // the clip's name
    std::map<int, std::string> files;   // frame number -> file (a sequence); empty for the built-in clip
    int width = 0, height = 0;
    testhost::Depth depth = testhost::Depth::Byte;
    bool builtInVectors = false;        // the built-in clip draws motion vectors
    double maxDisplacement = 64;        // ... at this full scale
    int first = 0, last = 0;            // frames it has
    std::string failure;                // why a frame asked for during a render could not be made
    double makeSeconds = 0, makeCpuSeconds = 0;  // spent making its frames, wall and CPU, so far
};

// The clip every render is made from, whose size and depth the output takes.
const char kSourceClip[] = "Source";

// The Source among `clips`, or null.
const ClipFrames* SourceOf(const std::vector<ClipFrames>& clips);

// The depth of frames given to the plug-in: the one --depth asks for, else what the files hold.
testhost::Depth DepthFor(const std::optional<testhost::Depth>& asked, testhost::Depth held);

// Scans `pattern` for frames first-1..last+1. Every frame first..last must have its file, every
// file is read whole (a damaged one is refused now, not halfway through the render) and all are
// of one size and one depth (whatever --depth asks). False with a one-line reason.
bool ScanSequence(const std::string& clip, const std::string& pattern, int first, int last,
                  const std::optional<testhost::Depth>& depth, ClipFrames* out, std::string* error);

// The built-in clip over frames first-1..last+1 (vectors for a "Motion Vectors" clip).
ClipFrames BuiltInClip(const std::string& clip, int width, int height, testhost::Depth depth, int first, int last,
                       double maxDisplacement);

// Connects the clip of `inst` with its frame range and format, and no frame yet.
void ConnectClip(testhost::Effect* inst, const ClipFrames& c);

// Offers the host the clip's frames t-1, t and t+1 (those it has), each made when the plug-in
// first asks for it, and drops the frames before. A frame that cannot be made fails the fetch and
// leaves its reason in `c.failure`, for the caller to report once the render returns.
void ProvideFrames(testhost::Effect* inst, ClipFrames& c, int t);

}  // namespace ofxrender
