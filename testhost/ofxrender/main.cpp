// ofxrender: lists, describes and renders an OpenFX plug-in through the stand-in host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "testhost/host.h"
#include "testhost/ofxrender/checks.h"
#include "testhost/ofxrender/imageio.h"
#include "testhost/ofxrender/options.h"
#include "testhost/ofxrender/render.h"
#include "testhost/ofxrender/signals.h"
#include "testhost/ofxrender/text.h"

using namespace testhost;
using namespace ofxrender;

namespace
{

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
               "                           frame: R, G and B, or Y as gray, with A; its data window at most\n"
               "                           32768 pixels a side, a tile or block of rows at most 4 times the\n"
               "                           frame's pixels or 512x512; deep and damaged files are refused)\n"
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
         "one file (through \"..\" or a link) are refused; which file each frame is, and how it is\n"
         "written, is decided then, before the first render, and its name is looked at again right before\n"
         "it is written: a file that is no longer the one found then, or one made meanwhile where there was\n"
         "none, is left as it is and ends the run. A new file, or a file the user may replace in its folder\n"
         "(in a sticky one, theirs) with one link, is written beside its name and put there once whole,\n"
         "given first the owner, group, mode and attributes (ACL) of the file it replaces: a failed write\n"
         "leaves the file that was there. Where the system will not make the two match, and for any other\n"
         "file (one with other links, or in a folder that takes no new files), the frame is written in\n"
         "place, as cp does, keeping its owner, group, mode and links; a failure part-way leaves it\n"
         "incomplete. No signal a program can catch ends a run while a frame is being written: the write\n"
         "completes, or fails, first.\n";
    if (!exr) u += "This build reads and writes PNG only; install libopenexr-dev and build again.\n";
    return u;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ofxrender: %s\n", message.c_str());
    return 2;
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
            if (!CheckFieldWidths("--source", v, error)) return false;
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
            if (a == "--clip" && !CheckFieldWidths("--clip \"" + v + "\"", y, error)) return false;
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

std::vector<std::string> ContextNames(const std::vector<std::string>& contexts)
{
    std::vector<std::string> names;
    for (const std::string& c : contexts) names.push_back(ContextName(c));
    return names;
}

void PrintContext(Host& host, const std::string& context)
{
    Effect* d = host.ContextDescriptor(context);
    std::printf("\nContext %s\n  Clips:\n", ContextName(context).c_str());
    for (auto& c : d->clips) {
        std::vector<std::string> comps;
        for (auto& s : c->props.GetStrings(kOfxImageEffectPropSupportedComponents))
            comps.push_back(WithoutPrefix(s, "OfxImageComponent"));
        std::printf("    %-16s %s%s\n", ("\"" + c->name + "\"").c_str(), Listed(comps).c_str(),
                    c->props.GetInt(kOfxImageClipPropOptional) ? " (optional)" : "");
    }
    std::printf("  Parameters:\n");
    for (auto& p : d->params) {
        PropertySet& ps = p->props;
        std::string type = WithoutPrefix(p->type, "OfxParamType");
        if (p->type == kOfxParamTypePage) {
            std::printf("    page %s: %s\n", p->name.c_str(), Listed(ps.GetStrings(kOfxParamPropPageChild)).c_str());
            continue;
        }
        std::printf("    %-22s %-7s \"%s\"", p->name.c_str(), type.c_str(), ps.GetString(kOfxPropLabel).c_str());
        if (p->type == kOfxParamTypeChoice) {
            std::vector<std::string> options = ps.GetStrings(kOfxParamPropChoiceOption);
            int def = ps.GetInt(kOfxParamPropDefault);
            std::printf(" default %d", def);
            std::vector<std::string> listed;
            for (size_t i = 0; i < options.size(); ++i) listed.push_back(std::to_string(i) + " \"" + options[i] + "\"");
            std::printf(" options %s\n", Listed(listed).c_str());
        } else if (p->type == kOfxParamTypeDouble) {
            std::printf(" default %s range %s..%s\n", NumberText(ps.GetDouble(kOfxParamPropDefault)).c_str(),
                        NumberText(ps.GetDouble(kOfxParamPropMin)).c_str(),
                        NumberText(ps.GetDouble(kOfxParamPropMax)).c_str());
        } else {
            std::printf("\n");
        }
        if (ps.GetString(kOfxParamPropScriptName) != p->name)
            std::printf("    %-22s script name \"%s\"\n", "", ps.GetString(kOfxParamPropScriptName).c_str());
    }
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
    if (OfxStatus s = host.Describe())
        return Fail("the plug-in cannot describe itself (status " + std::to_string(s) + ")");
    PropertySet& d = host.Descriptor()->props;
    std::vector<std::string> contexts = d.GetStrings(kOfxImageEffectPropSupportedContexts);

    if (o.describe) {
        std::printf("%s %u.%u \"%s\"\n  %s\n  grouping \"%s\"\n", plugin->pluginIdentifier, plugin->pluginVersionMajor,
                    plugin->pluginVersionMinor, d.GetString(kOfxPropLabel).c_str(),
                    d.GetString(kOfxPropPluginDescription).c_str(),
                    d.GetString(kOfxImageEffectPluginPropGrouping).c_str());
        std::vector<std::string> depths;
        for (auto& s : d.GetStrings(kOfxImageEffectPropSupportedPixelDepths))
            depths.push_back(WithoutPrefix(s, "OfxBitDepth"));
        std::printf("  pixel depths %s\n", Listed(depths).c_str());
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
                    Listed(ContextNames(contexts)) + ")");
    return Render(host, plugin, o, context);
}

}  // namespace

int main(int argc, char** argv)
{
    // whatever goes wrong ends in one line on standard error, never in an uncaught exception
    try {
        // before any other thread: a frame being written when Ctrl-C comes is completed first
        HoldEndingSignalsWhileWriting();
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
