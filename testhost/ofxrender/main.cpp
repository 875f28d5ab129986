// ofxrender: lists, describes and renders an OpenFX plug-in through the stand-in host.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "testhost/host.h"
#include "testhost/ofxrender/checks.h"
#include "testhost/ofxrender/clips.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/outputfile.h"
#include "testhost/ofxrender/outputplan.h"

using namespace testhost;
using ofxrender::Image;

namespace {

// The options, and what this build reads and writes.
std::string Usage()
{
    const bool exr = ofxrender::HaveExr();
    std::string u =
        "usage: ofxrender PLUGIN [options]\n"
        "  PLUGIN                   a NAME.ofx.bundle folder, or the NAME.ofx file inside it\n"
        "  --list                   print the plug-in the bundle holds\n"
        "  --describe               print its clips and parameters in every context\n"
        "  --context NAME           context to render in: Filter or General, or as OpenFX names them\n"
        "                           (OfxImageEffectContextGeneral); default, and for an empty NAME,\n"
        "                           General where the plug-in supports it\n";
    u += exr ? "  --source PATTERN         Source frames, PNG (8 or 16 bits) or EXR (its display window is the\n"
               "                           frame: R, G and B, or Y as gray, with A; its data window's rows\n"
               "                           at most 32768 pixels wide)\n"
             : "  --source PATTERN         Source frames, PNG (8 or 16 bits)\n";
    u += "  --clip NAME=PATTERN      frames of another input clip, e.g. \"FG Matte=matte.%04d.png\"\n"
         "  --param NAME=VALUE       a parameter: a number within its range, or a choice's index or\n"
         "                           option text\n"
         "  --frames FIRST-LAST      frames to render (default 1-5; at most 100000 frames, numbered\n"
         "                           within +-9999999)\n";
    u += exr ? "  --output PATTERN         output files (default out.%04d.png; .exr writes float); the frame\n"
             : "  --output PATTERN         output files (default out.%04d.png); the frame\n";
    u += "                           number field (below) is needed for more than one frame\n"
         "  --png-level 0-9          PNG compression: 1 (default) writes fast, 9 writes the smallest files,\n"
         "                           6 is the usual zlib default\n"
         "  --depth 8|16|float       depth of the frames given to the plug-in (default: the files')\n"
         "  --size WxH               size of the built-in clip, at least 2x2 (default 160x120)\n"
         "  --host NAME              the host name the plug-in sees\n"
         "  --timing                 print how long each frame's render took, wall and CPU seconds (the\n"
         "                           plug-in alone: reading, making and writing frames are left out)\n"
         "In a PATTERN every frame-number field, %d or %0Nd (%04d: four digits, zeros in front), takes\n"
         "the frame number, each at its own width: \"shot/%04d/f.%04d.png\" is shot/0007/f.0007.png for 7;\n"
         "%% is a % of the name, as in printf: \"100%%/f.%04d.png\" is 100%/f.0007.png.\n"
         "Without --source the Source is a built-in clip: a textured square moving over a textured\n"
         "background (and, for a \"Motion Vectors\" clip, vectors that describe its motion). With\n"
         "--source nothing is made up: every other clip the plug-in needs must be given with --clip,\n"
         "and an optional clip not given stays unconnected.\n"
         "The other input clips must have the Source's size, but for \"Motion Vectors\": vectors of\n"
         "another size are mapped corner to corner onto the Source, and stretch with it.\n"
         "The frames of one clip have one size and one depth (8 bits, 16 bits or float).\n"
         "Every frame of every given sequence is read and checked before the first render; images\n"
         "have at most 16384 pixels a side and 67108864 pixels. Any refusal or failure is one line\n"
         "on standard error and a non-zero exit, and a refusal comes before any file is written.\n"
         "Outputs are checked as the files they will be: two frames, or a frame and an input, that are\n"
         "one file (through \"..\" or a link) are refused; how each frame's file is written is decided\n"
         "then, before the first render. A new file, or a file of the user's (of anyone's, for root)\n"
         "with one link and no ACL, is written beside its name and renamed into place, keeping its\n"
         "owner and mode: a failed or interrupted write leaves the file that was there. Any other file\n"
         "(another user's in a shared folder, one with other links or an ACL) is written in place, as\n"
         "cp does, keeping its owner, group, mode and links; a failure part-way leaves it incomplete.\n";
    if (!exr) u += "This build reads and writes PNG only; install libopenexr-dev and build again.\n";
    return u;
}

// OpenFX names a context "OfxImageEffectContext" and the name the user gives --context.
const char kContextPrefix[] = "OfxImageEffectContext";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ofxrender: %s\n", message.c_str());
    return 2;
}

struct Options {
    std::string plugin;
    bool list = false, describe = false;
    std::string context;
    std::vector<std::pair<std::string, std::string>> clips;   // clip name, pattern
    std::vector<std::pair<std::string, std::string>> params;  // name, value
    int first = 1, last = 5;
    std::string output = "out.%04d.png";
    int pngLevel = ofxrender::kFastPngLevel;
    std::string depth;
    int width = 160, height = 120;
    std::string hostName = kOtherName;
    bool timing = false;
};

// CPU seconds of the whole process so far, every thread.
double ProcessCpuSeconds()
{
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec +
           1e-6 * ((double)u.ru_utime.tv_usec + (double)u.ru_stime.tv_usec);
}

bool SplitAt(const std::string& s, char sep, std::string* a, std::string* b)
{
    size_t pos = s.find(sep);
    if (pos == std::string::npos || pos == 0) return false;
    *a = s.substr(0, pos);
    *b = s.substr(pos + 1);
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v, x, y;
        if (a == "--list") {
            o->list = true;
        } else if (a == "--describe") {
            o->describe = true;
        } else if (a == "--context") {
            if (!value(&v)) return false;
            // the context as OpenFX names it ("OfxImageEffectContext" and the name), taken either way;
            // an empty name (an unset variable of a script) takes the default
            if (!v.empty() && v.compare(0, std::strlen(kContextPrefix), kContextPrefix) != 0) v = kContextPrefix + v;
            o->context = v;
        } else if (a == "--source") {
            if (!value(&v)) return false;
            if (v.empty()) {
                *error = "--source: the pattern is empty";
                return false;
            }
            o->clips.push_back({"Source", v});
        } else if (a == "--clip" || a == "--param") {
            if (!value(&v)) return false;
            if (!SplitAt(v, '=', &x, &y)) {
                *error = a + (a == "--clip" ? " takes NAME=PATTERN" : " takes NAME=VALUE") + ", not \"" + v + "\"";
                return false;
            }
            if (a == "--clip" && y.empty()) {
                *error = "--clip \"" + v + "\": the pattern for clip \"" + x + "\" is empty";
                return false;
            }
            (a == "--clip" ? o->clips : o->params).push_back({x, y});
        } else if (a == "--frames") {
            if (!value(&v) || !ofxrender::ParseFrameRange(v, &o->first, &o->last, error)) return false;
        } else if (a == "--output") {
            if (!value(&o->output)) return false;
            if (o->output.empty()) {
                *error = "--output: the pattern is empty";
                return false;
            }
        } else if (a == "--png-level") {
            if (!value(&v)) return false;
            if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
                *error = "--png-level takes a level from 0 to 9";
                return false;
            }
            o->pngLevel = v[0] - '0';
        } else if (a == "--depth") {
            if (!value(&o->depth)) return false;
            if (o->depth != "8" && o->depth != "16" && o->depth != "float") {
                *error = "--depth takes 8, 16 or float";
                return false;
            }
        } else if (a == "--size") {
            if (!value(&v) || !ofxrender::ParseSize(v, &o->width, &o->height, error)) return false;
        } else if (a == "--host") {
            if (!value(&o->hostName)) return false;
        } else if (a == "--timing") {
            o->timing = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(Usage().c_str(), stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (o->plugin.empty()) {
            o->plugin = a;
        } else {
            *error = "more than one plug-in given (" + o->plugin + ", " + a + ")";
            return false;
        }
    }
    if (o->plugin.empty()) {
        *error = "no plug-in given";
        return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& v, const char* sep = ", ")
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
    return s;
}

std::string Short(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0 ? s.substr(std::strlen(prefix)) : s;
}

// A context as the user names it with --context (the OpenFX prefix alone names none: as it is).
std::string ContextName(const std::string& context)
{
    const std::string name = Short(context, kContextPrefix);
    return name.empty() ? context : name;
}

std::vector<std::string> ContextNames(const std::vector<std::string>& contexts)
{
    std::vector<std::string> names;
    for (const std::string& c : contexts) names.push_back(ContextName(c));
    return names;
}

std::string Number(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

void PrintContext(Host& host, const std::string& context)
{
    Effect* d = host.ContextDescriptor(context);
    std::printf("\nContext %s\n  Clips:\n", ContextName(context).c_str());
    for (auto& c : d->clips) {
        std::vector<std::string> comps;
        for (auto& s : c->props.GetStrings(kOfxImageEffectPropSupportedComponents))
            comps.push_back(Short(s, "OfxImageComponent"));
        std::printf("    %-16s %s%s\n", ("\"" + c->name + "\"").c_str(), Join(comps).c_str(),
                    c->props.GetInt(kOfxImageClipPropOptional) ? " (optional)" : "");
    }
    std::printf("  Parameters:\n");
    for (auto& p : d->params) {
        PropertySet& ps = p->props;
        std::string type = Short(p->type, "OfxParamType");
        if (p->type == kOfxParamTypePage) {
            std::printf("    page %s: %s\n", p->name.c_str(), Join(ps.GetStrings(kOfxParamPropPageChild)).c_str());
            continue;
        }
        std::printf("    %-22s %-7s \"%s\"", p->name.c_str(), type.c_str(), ps.GetString(kOfxPropLabel).c_str());
        if (p->type == kOfxParamTypeChoice) {
            std::vector<std::string> options = ps.GetStrings(kOfxParamPropChoiceOption);
            int def = ps.GetInt(kOfxParamPropDefault);
            std::printf(" default %d", def);
            std::vector<std::string> listed;
            for (size_t i = 0; i < options.size(); ++i) listed.push_back(std::to_string(i) + " \"" + options[i] + "\"");
            std::printf(" options %s\n", Join(listed).c_str());
        } else if (p->type == kOfxParamTypeDouble) {
            std::printf(" default %s range %s..%s\n", Number(ps.GetDouble(kOfxParamPropDefault)).c_str(),
                        Number(ps.GetDouble(kOfxParamPropMin)).c_str(), Number(ps.GetDouble(kOfxParamPropMax)).c_str());
        } else {
            std::printf("\n");
        }
        if (ps.GetString(kOfxParamPropScriptName) != p->name)
            std::printf("    %-22s script name \"%s\"\n", "", ps.GetString(kOfxParamPropScriptName).c_str());
    }
}

bool SetParam(Effect* inst, const std::string& name, const std::string& text, std::string* error)
{
    Param* p = inst->FindParam(name);
    if (!p || p->type == kOfxParamTypePage) {
        std::vector<std::string> names;
        for (auto& q : inst->params)
            if (q->type != kOfxParamTypePage) names.push_back(q->name);
        *error = "no parameter \"" + name + "\" (the plug-in has " + Join(names) + ")";
        return false;
    }
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    bool numeric = end && end != text.c_str() && *end == 0;
    if (p->type == kOfxParamTypeChoice) {
        std::vector<std::string> options = p->props.GetStrings(kOfxParamPropChoiceOption);
        int index = -1;
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i] == text) index = (int)i;
        if (index < 0 && numeric && v >= 0 && v < (double)options.size() && v == (int)v) index = (int)v;
        if (index < 0) {
            *error = "\"" + text + "\" is not an option of " + name + " (" + Join(options) + ")";
            return false;
        }
        v = index;
    } else if (!numeric) {
        *error = name + " takes a number, not \"" + text + "\"";
        return false;
    } else if (p->type == kOfxParamTypeDouble || p->type == kOfxParamTypeInteger) {
        // the range the plug-in declares; a value it did not expect is refused, not passed on
        const bool ranged = p->props.Dimension(kOfxParamPropMin) > 0 && p->props.Dimension(kOfxParamPropMax) > 0;
        const bool isInt = p->type == kOfxParamTypeInteger;
        const double lo = isInt ? p->props.GetInt(kOfxParamPropMin) : p->props.GetDouble(kOfxParamPropMin);
        const double hi = isInt ? p->props.GetInt(kOfxParamPropMax) : p->props.GetDouble(kOfxParamPropMax);
        if (!ofxrender::CheckParamValue(name, text, v, ranged, lo, hi, error)) return false;
        if (isInt && v != std::trunc(v)) {
            *error = name + " takes a whole number, not \"" + text + "\"";
            return false;
        }
    }
    inst->SetParam(name, {v});
    return true;
}

// The size every input clip but "Motion Vectors" (whose vectors are scaled to the Source) must have.
bool CheckClipSizes(const std::vector<ofxrender::ClipFrames>& clips, std::string* error)
{
    const ofxrender::ClipFrames* source = nullptr;
    for (const auto& c : clips)
        if (c.clip == "Source") source = &c;
    if (!source) return true;
    for (const auto& c : clips) {
        if (&c == source || c.clip == "Motion Vectors") continue;
        if (c.width != source->width || c.height != source->height) {
            const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
            // without --source the Source is made up, and the user may not know its size is ours
            const bool builtIn = source->files.empty();
            // (a hint names only what works: the built-in clip is at least 2x2)
            const std::string hint =
                c.width >= 2 && c.height >= 2
                    ? " (--size " + size + " makes the built-in clip that size, or give your own Source with --source)"
                    : " (the built-in clip is at least 2x2: give your own Source with --source)";
            *error = "clip \"" + c.clip + "\" is " + size + (builtIn ? ", the built-in Source clip " : ", the Source ") +
                     std::to_string(source->width) + "x" + std::to_string(source->height) + ": they must be of one size" +
                     (builtIn ? hint : std::string());
            return false;
        }
    }
    return true;
}

// Vorlane3 measures the motion between a frame and its neighbour: every frame rendered needs the
// one before or after it in the clip it tracks on.
bool CheckNeighbours(const OfxPlugin* plugin, const std::vector<ofxrender::ClipFrames>& clips, int first, int last,
                     std::string* error)
{
    if (std::strcmp(plugin->pluginIdentifier, "com.tarnwickfx.Vorlane3") != 0) return true;
    const ofxrender::ClipFrames* tracked = nullptr;
    for (const auto& c : clips)
        if (c.clip == "Alt Track Src" || (c.clip == "Source" && !tracked)) tracked = &c;
    if (!tracked) return true;
    for (int t = first; t <= last; ++t) {
        const bool before = t - 1 >= tracked->first, after = t + 1 <= tracked->last;
        if (!before && !after) {
            *error = "Vorlane3 measures the motion between a frame and its neighbour: clip \"" + tracked->clip +
                     "\" needs frame " + std::to_string(t - 1) + " or " + std::to_string(t + 1) + " beside frame " +
                     std::to_string(t);
            return false;
        }
    }
    return true;
}

int Render(Host& host, const OfxPlugin* plugin, const Options& o, const std::string& context)
{
    std::string error;
    if (OfxStatus s = host.DescribeInContext(context))
        return Fail("the plug-in cannot be described in the " + ContextName(context) + " context (status " +
                    std::to_string(s) + ")");
    OfxStatus created = 0;
    std::unique_ptr<Effect> inst = host.CreateInstance(context, &created);
    if (created != kOfxStatOK) return Fail("the plug-in refused to create an instance (status " + std::to_string(created) + ")");
    for (auto& pv : o.params)
        if (!SetParam(inst.get(), pv.first, pv.second, &error)) return Fail(error);
    // How every frame's file is written is decided here, once, before the first render.
    std::vector<ofxrender::OutputPlan> outputs;
    if (!ofxrender::CheckOutputPattern(o.output, o.first, o.last, &error) ||
        !ofxrender::PlanOutputs(o.output, o.first, o.last, &outputs, &error))
        return Fail(error);

    // Everything is read and checked before the first render, so that a refusal comes before
    // any file is written.
    bool haveSource = false;
    for (size_t i = 0; i < o.clips.size(); ++i) {
        const std::string& name = o.clips[i].first;
        Clip* clip = inst->FindClip(name);
        if (!clip || name == kOfxImageEffectOutputClipName) {
            std::vector<std::string> names;
            for (auto& c : inst->clips)
                if (c->name != kOfxImageEffectOutputClipName) names.push_back("\"" + c->name + "\"");
            return Fail("no input clip \"" + name + "\" in the " + ContextName(context) + " context (inputs: " +
                        Join(names) + ")");
        }
        for (size_t j = 0; j < i; ++j)
            if (o.clips[j].first == name) return Fail("clip \"" + name + "\" is given twice");
        haveSource = haveSource || name == "Source";
    }
    auto given = [&](const std::string& name) {
        for (auto& cp : o.clips)
            if (cp.first == name) return true;
        return false;
    };
    // Once the Source is the user's, nothing else is made up: a render along vectors of the
    // built-in clip over the user's frames would be a render of the wrong thing.
    if (haveSource)
        for (auto& c : inst->clips)
            if (c->name != kOfxImageEffectOutputClipName && !given(c->name) &&
                !c->props.GetInt(kOfxImageClipPropOptional))
                return Fail("the plug-in needs clip \"" + c->name + "\" in the " + ContextName(context) +
                            " context: give its frames with --clip '" + c->name + "=PATTERN'");

    std::vector<ofxrender::ClipFrames> clips;
    std::vector<std::string> inputs;
    for (auto& cp : o.clips) {
        ofxrender::ClipFrames c;
        if (!ofxrender::ScanSequence(cp.first, cp.second, o.first, o.last, o.depth, &c, &error)) return Fail(error);
        for (auto& tf : c.files) inputs.push_back(tf.second);
        clips.push_back(std::move(c));
    }
    // built-in clips take the size of the Source files when there are any
    int width = o.width, height = o.height;
    for (auto& c : clips)
        if (c.clip == "Source") {
            width = c.width;
            height = c.height;
        }
    double maxDisplacement = 64;
    if (Param* p = inst->FindParam("valMaxDisplace"))
        if (!p->value.empty()) maxDisplacement = p->value[0];
    for (auto& c : inst->clips) {
        if (given(c->name) || c->name == kOfxImageEffectOutputClipName) continue;
        if (!haveSource && (c->name == "Source" || c->name == "Motion Vectors"))
            clips.push_back(ofxrender::BuiltInClip(c->name, width, height, ofxrender::DepthFor(o.depth, 8), o.first,
                                                   o.last, maxDisplacement));
        else
            inst->SetConnected(c->name, false);
    }
    if (!CheckClipSizes(clips, &error) || !CheckNeighbours(plugin, clips, o.first, o.last, &error) ||
        !ofxrender::CheckOutputsAreNotInputs(outputs, inputs, &error))
        return Fail(error);
    for (auto& c : clips) ofxrender::ConnectClip(inst.get(), c);
    if (!haveSource)
        std::printf("Source: built-in clip %dx%d (a textured square moving over a textured background)\n", width,
                    height);

    // the output takes the Source's size and the depth the plug-in asks for
    Clip* source = inst->FindClip("Source");
    Clip* output = inst->FindClip(kOfxImageEffectOutputClipName);
    const Frame& sample = source->format;
    PropertySet in, prefs;
    host.Action(kOfxImageEffectActionGetClipPreferences, inst->Handle(), &in, &prefs);
    std::string depthName = prefs.GetString("OfxImageClipPropDepth_Output");
    Depth outDepth = depthName == kOfxBitDepthByte ? Depth::Byte
                     : depthName == kOfxBitDepthShort ? Depth::Short
                     : depthName == kOfxBitDepthFloat ? Depth::Float : sample.depth;
    // a format without pixels: each output frame is made zeroed when the plug-in asks for it, not
    // copied from a zeroed frame kept for the purpose
    output->format = Frame::Describe(sample.width, sample.height, outDepth, 4);

    host.Action(kOfxImageEffectActionBeginSequenceRender, inst->Handle(), &in, &prefs);
    int result = 0;
    for (int t = o.first; t <= o.last && result == 0; ++t) {
        for (auto& c : clips) ofxrender::ProvideFrames(inst.get(), c, t);
        PropertySet args, out;
        args.SetDouble(kOfxPropTime, t);
        args.SetString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
        args.SetInts(kOfxImageEffectPropRenderWindow, {0, 0, sample.width, sample.height});
        args.SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
        // the input frames are made as the plug-in asks for them: their time is not the render's
        double made = 0, madeCpu = 0;
        for (auto& c : clips) {
            made -= c.makeSeconds;
            madeCpu -= c.makeCpuSeconds;
        }
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ProcessCpuSeconds();
        OfxStatus s = host.Action(kOfxImageEffectActionRender, inst->Handle(), &args, &out);
        const double cpu1 = ProcessCpuSeconds();
        const auto wall1 = std::chrono::steady_clock::now();
        for (auto& c : clips) {
            made += c.makeSeconds;
            madeCpu += c.makeCpuSeconds;
        }
        const double cpu = cpu1 - cpu0 - madeCpu;
        const double wall = std::chrono::duration<double>(wall1 - wall0).count() - made;
        const ofxrender::OutputPlan& plan = outputs[(size_t)(t - o.first)];
        auto it = output->frames.find(t);
        for (auto& c : clips)
            if (!c.failure.empty()) {
                Fail(c.failure);
                result = 1;
            }
        if (result) break;
        if (s != kOfxStatOK || it == output->frames.end()) {
            Fail("frame " + std::to_string(t) + ": the plug-in failed to render it (status " + std::to_string(s) + ")");
            result = 1;
            break;
        }
        int bits = outDepth == Depth::Byte ? 8 : outDepth == Depth::Short ? 16 : 32;
        if (!ofxrender::WriteFrame(plan, it->second, bits, &error, o.pngLevel)) {
            Fail(error);
            result = 1;
            break;
        }
        if (o.timing) std::printf("frame %d: render %.3f s wall, %.3f s CPU\n", t, wall, cpu);
        std::printf("frame %d: written to %s\n", t, plan.path.c_str());
        std::fflush(stdout);
        output->frames.erase(it);
    }
    host.Action(kOfxImageEffectActionEndSequenceRender, inst->Handle(), &in, &prefs);
    host.DestroyInstance(inst.get());
    if (host.imagesFetched.load() != host.imagesReleased.load())
        std::fprintf(stderr, "ofxrender: warning: the plug-in kept %ld images\n",
                     host.imagesFetched.load() - host.imagesReleased.load());
    return result;
}

int Run(int argc, char** argv)
{
    Options o;
    std::string error;
    if (argc < 2) {
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    if (!ParseArgs(argc, argv, &o, &error)) return Fail(error + " (ofxrender --help lists the options)");

    Bundle bundle;
    if (!bundle.Open(o.plugin, &error)) return Fail(error);
    int count = bundle.Count();
    OfxPlugin* plugin = count > 0 ? bundle.Plugin(0) : nullptr;
    if (!plugin || !plugin->pluginApi || std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0)
        return Fail(o.plugin + " holds no OpenFX image-effect plug-in");

    HostOptions ho;
    ho.name = o.hostName;
    Host host(ho);
    host.Attach(plugin);
    if (o.list) {
        std::printf("%s: %d plug-in%s\n", bundle.path.c_str(), count, count == 1 ? "" : "s");
        for (int i = 0; i < count; ++i)
            if (OfxPlugin* p = bundle.Plugin(i))
                std::printf("  %s %u.%u (%s %d)\n", p->pluginIdentifier, p->pluginVersionMajor, p->pluginVersionMinor,
                            p->pluginApi, p->apiVersion);
        if (!o.describe && o.clips.empty() && o.params.empty()) return 0;
    }
    if (OfxStatus s = host.Load()) return Fail("the plug-in refused to load (status " + std::to_string(s) + ")");
    if (OfxStatus s = host.Describe()) return Fail("the plug-in cannot describe itself (status " + std::to_string(s) + ")");
    PropertySet& d = host.Descriptor()->props;
    std::vector<std::string> contexts = d.GetStrings(kOfxImageEffectPropSupportedContexts);

    if (o.describe) {
        std::printf("%s %u.%u \"%s\"\n  %s\n  grouping \"%s\"\n", plugin->pluginIdentifier, plugin->pluginVersionMajor,
                    plugin->pluginVersionMinor, d.GetString(kOfxPropLabel).c_str(),
                    d.GetString(kOfxPropPluginDescription).c_str(),
                    d.GetString(kOfxImageEffectPluginPropGrouping).c_str());
        std::vector<std::string> depths;
        for (auto& s : d.GetStrings(kOfxImageEffectPropSupportedPixelDepths)) depths.push_back(Short(s, "OfxBitDepth"));
        std::printf("  pixel depths %s\n", Join(depths).c_str());
        for (auto& c : contexts) {
            if (OfxStatus s = host.DescribeInContext(c)) {
                std::printf("\nContext %s: cannot be described (status %d)\n", ContextName(c).c_str(), s);
                continue;
            }
            PrintContext(host, c);
        }
        return 0;
    }

    std::string context = o.context;
    if (context.empty())
        context = std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextGeneral) != contexts.end()
                      ? kOfxImageEffectContextGeneral
                      : (contexts.empty() ? kOfxImageEffectContextFilter : contexts[0]);
    else if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
        return Fail("the plug-in does not support the context " + ContextName(context) + " (it supports " +
                    Join(ContextNames(contexts)) + ")");
    return Render(host, plugin, o, context);
}

}  // namespace

int main(int argc, char** argv)
{
    // whatever goes wrong ends in one line on standard error, never in an uncaught exception
    try {
        // a frame being written when Ctrl-C comes is not left behind, whole or in part
        ofxrender::HandleSignalsWhileWriting();
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
