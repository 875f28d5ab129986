#include "testhost/ofxrender/render.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "testhost/ofxrender/checks.h"
#include "testhost/ofxrender/clips.h"
#include "testhost/ofxrender/lines.h"
#include "testhost/ofxrender/outputplan.h"
#include "testhost/ofxrender/setup.h"
#include "testhost/ofxrender/signals.h"
#include "testhost/ofxrender/text.h"
#include "testhost/ofxrender/writeimage.h"

namespace ofxrender
{

using namespace testhost;

namespace
{

// CPU seconds of the whole process so far, every thread.
double ProcessCpuSeconds()
{
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           1e-6 * ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec);
}

// The output frames of a render, and how they are written.
struct Output {
    Clip* clip = nullptr;
    Depth depth = Depth::Byte;
    int width = 0, height = 0;
    std::vector<OutputPlan> plans;  // frame first + i is plans[i]
};

// The output takes the Source's size and the depth the plug-in asks for.
void DescribeOutput(Host& host, Effect* inst, const ClipFrames& source, Output* out)
{
    PropertySet in, prefs;
    host.Action(kOfxImageEffectActionGetClipPreferences, inst->Handle(), &in, &prefs);
    const std::string depth = prefs.GetString("OfxImageClipPropDepth_Output");
    out->depth = depth == kOfxBitDepthByte    ? Depth::Byte
                 : depth == kOfxBitDepthShort ? Depth::Short
                 : depth == kOfxBitDepthFloat ? Depth::Float
                                              : source.depth;
    out->width = source.width;
    out->height = source.height;
    out->clip = inst->FindClip(kOfxImageEffectOutputClipName);
    // a format without pixels: each output frame is made zeroed when the plug-in asks for it, not
    // copied from a zeroed frame kept for the purpose
    out->clip->format = Frame::Describe(out->width, out->height, out->depth, 4);
}

// Renders frame `t`; the seconds it took, wall and CPU, leave out the making of its input frames,
// which are made as the plug-in asks for them.
OfxStatus RenderFrame(Host& host, Effect* inst, std::vector<ClipFrames>& clips, const Output& out, int t, double* wall,
                      double* cpu)
{
    for (auto& c : clips) ProvideFrames(inst, c, t);
    PropertySet args, result;
    args.SetDouble(kOfxPropTime, t);
    args.SetString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    args.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, out.width, out.height});
    args.SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    double made = 0, madeCpu = 0;
    for (auto& c : clips) {
        made -= c.makeSeconds;
        madeCpu -= c.makeCpuSeconds;
    }
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    const OfxStatus s = host.Action(kOfxImageEffectActionRender, inst->Handle(), &args, &result);
    const double cpu1 = ProcessCpuSeconds();
    const auto wall1 = std::chrono::steady_clock::now();
    for (auto& c : clips) {
        made += c.makeSeconds;
        madeCpu += c.makeCpuSeconds;
    }
    *cpu = cpu1 - cpu0 - madeCpu;
    *wall = std::chrono::duration<double>(wall1 - wall0).count() - made;
    return s;
}

// Renders frame `t` and writes it as planned: 0, or 1 with the reason said.
int RenderAndWrite(Host& host, Effect* inst, std::vector<ClipFrames>& clips, const Options& o, const Output& out, int t)
{
    double wall = 0, cpu = 0;
    const std::size_t posted = host.Messages().size();
    const OfxStatus s = RenderFrame(host, inst, clips, out, t, &wall, &cpu);
    int failed = 0;
    for (auto& c : clips)
        if (!c.failure.empty()) failed = Say(c.failure, 1);
    if (failed) return failed;
    auto it = out.clip->frames.find(t);
    if (s != kOfxStatOK || it == out.clip->frames.end()) {
        // what the plug-in said of it, where it said something
        std::string said;
        const std::vector<Message> messages = host.Messages();
        for (std::size_t i = posted; i < messages.size(); ++i)
            if (!messages[i].text.empty()) said = OneLine(messages[i].text);
        return Say("frame " + std::to_string(t) + ": the plug-in failed to render it (status " + std::to_string(s) +
                       ")" + (said.empty() ? "" : ": " + said),
                   1);
    }
    const OutputPlan& plan = out.plans[(std::size_t)(t - o.first)];
    std::string error;
    const bool written = WriteFrame(plan, it->second, out.depth, &error, o.pngLevel);
    if (written) {
        char timing[128];
        std::snprintf(timing, sizeof timing, "frame %d: render %.3f s wall, %.3f s CPU", t, wall, cpu);
        if (o.timing) Report(timing);
        Report("frame " + std::to_string(t) + ": written to " + plan.path);
    } else {
        Say(error, 1);
    }
    // a signal that came while the frame was put in place ends the run now that it is said
    EndIfSignalled();
    if (!written) return 1;
    out.clip->frames.erase(it);
    return 0;
}

// Every output frame's file, planned once, before the first render: the pattern names PNG or EXR
// files, each frame its own, none of them one of the input files.
bool PlanFrames(const Options& o, const std::vector<std::string>& inputs, Output* out, std::string* error)
{
    return CheckOutputPattern(o.output, o.first, o.last, error) &&
           PlanOutputs(o.output, o.first, o.last, &out->plans, error) &&
           CheckOutputsAreNotInputs(out->plans, inputs, error);
}

}  // namespace

int Render(Host& host, const OfxPlugin* plugin, const Options& o, const std::string& context)
{
    std::string error;
    std::unique_ptr<Effect> inst = MakeInstance(host, o, context, &error);
    if (!inst) return Say(error, 2);
    std::vector<ClipFrames> clips;
    std::vector<std::string> inputs;
    Output out;
    if (!ReadClips(inst.get(), plugin, o, context, &clips, &inputs, &error) || !PlanFrames(o, inputs, &out, &error))
        return Say(error, 2);
    for (auto& c : clips) ConnectClip(inst.get(), c);
    const ClipFrames& source = *SourceOf(clips);
    if (source.files.empty())
        Report("Source: built-in clip " + std::to_string(source.width) + "x" + std::to_string(source.height) +
               " (a textured square moving over a textured background)");
    DescribeOutput(host, inst.get(), source, &out);

    PropertySet in, prefs;
    host.Action(kOfxImageEffectActionBeginSequenceRender, inst->Handle(), &in, &prefs);
    int result = 0;
    for (int t = o.first; t <= o.last && result == 0; ++t) result = RenderAndWrite(host, inst.get(), clips, o, out, t);
    host.Action(kOfxImageEffectActionEndSequenceRender, inst->Handle(), &in, &prefs);
    host.DestroyInstance(inst.get());
    if (host.imagesFetched.load() != host.imagesReleased.load())
        Say("warning: the plug-in kept " + std::to_string(host.imagesFetched.load() - host.imagesReleased.load()) +
                " images",
            0);
    return result;
}

}  // namespace ofxrender
