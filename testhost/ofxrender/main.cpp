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
#include "testhost/ofxrender/lines.h"
#include "testhost/ofxrender/options.h"
#include "testhost/ofxrender/render.h"
#include "testhost/ofxrender/setup.h"
#include "testhost/ofxrender/signals.h"
#include "testhost/ofxrender/text.h"

using namespace testhost;
using namespace ofxrender;

namespace
{

// The options, and what this build reads and writes.
std::string Usage()
{
    // Settles which variant of the text below is shown, so that the help offers EXR only where
    // HaveExr says this build has it.
    const bool exr = ofxrender::HaveExr();
    // The text is built in pieces since the entries for --source and --output differ between
    // builds. It holds literal % signs, so it must be printed as plain text and never passed as a
    // printf format.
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
    // This continues the --output entry for both variants above, so it has to follow them
    // directly.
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
         "Outputs are checked as the files they will be: two frames, or a frame and an input, that are one\n"
         "file (through \"..\" or a link, or by a name that differs only by case in a folder that may ignore\n"
         "case) are refused; which file each frame is, and how it is written, is decided then, before the\n"
         "first render, and its name is looked at again right before it is written: a file that is no\n"
         "longer the one found then, one made meanwhile where there was none, or one that has become\n"
         "unwritable, is left as it is and ends the run. A new file, or a file the user may replace in its\n"
         "folder (in a sticky one, theirs) with one link, is written beside its name and put there once\n"
         "whole, given first the owner, group, mode, flags and attributes (ACL) of the file it replaces: a\n"
         "failed write, or no room to give those, leaves the file that was there. Where the system will\n"
         "not make the two match, and for any other file (one with other links, or in a folder that takes\n"
         "no new files or is append-only), the frame is written in place, as cp does, keeping its owner,\n"
         "group, mode and links; a failure part-way leaves it incomplete. Two runs writing the same frames\n"
         "at once leave each frame whole; the one put last stands. No signal a program can catch ends a\n"
         "run while a frame's file is being written: the write completes, or fails, and is said first. A\n"
         "device or a pipe takes the frames as they come, and a signal ends a run waiting on one at once.\n";
    if (!exr) u += "This build reads and writes PNG only; install libopenexr-dev and build again.\n";
    return u;
}

// The contexts as the user may type them, in the order given, for the refusal of a --context the
// plug-in lacks. An empty list gives an empty list.
std::vector<std::string> ContextNames(const std::vector<std::string>& contexts)
{
    std::vector<std::string> names;
    for (const std::string& c : contexts) names.push_back(ContextName(c));
    return names;
}

// Prints one context's clips and parameters from its descriptor. Call it only once
// host.DescribeInContext has accepted `context`, as Run does: the descriptor is used without a
// null test.
void PrintContext(Host& host, const std::string& context)
{
    Effect* d = host.ContextDescriptor(context);
    std::printf("\nContext %s\n  Clips:\n", ContextName(context).c_str());
    for (auto& c : d->clips) {
        std::vector<std::string> comps;
        for (auto& s : c->props.GetStrings(kOfxImageEffectPropSupportedComponents))
            comps.push_back(WithoutPrefix(s, "OfxImageComponent"));
        // The quotes are added before the padding, so they count towards the column: "Source"
        // takes 8 of the 16 places and 8 blanks follow. A longer name is not cut but pushes the
        // rest of its line to the right.
        std::printf("    %-16s %s%s\n", ("\"" + c->name + "\"").c_str(), Listed(comps).c_str(),
                    c->props.GetInt(kOfxImageClipPropOptional) ? " (optional)" : "");
    }
    std::printf("  Parameters:\n");
    for (auto& p : d->params) {
        PropertySet& ps = p->props;
        std::string type = WithoutPrefix(p->type, "OfxParamType");
        // A page has no value of its own: its children are listed, and the label, default and
        // script name below are skipped.
        if (p->type == kOfxParamTypePage) {
            std::printf("    page %s: %s\n", p->name.c_str(), Listed(ps.GetStrings(kOfxParamPropPageChild)).c_str());
            continue;
        }
        // The line is left open here; each branch below must end it with its own newline.
        std::printf("    %-22s %-7s \"%s\"", p->name.c_str(), type.c_str(), ps.GetString(kOfxPropLabel).c_str());
        if (p->type == kOfxParamTypeChoice) {
            std::vector<std::string> options = ps.GetStrings(kOfxParamPropChoiceOption);
            // A choice's default is an index into its options, counted from 0, which is why the
            // list prints each index beside its text, as in 1 "Fast". --param takes either of the
            // two.
            int def = ps.GetInt(kOfxParamPropDefault);
            std::printf(" default %d", def);
            std::vector<std::string> listed;
            for (size_t i = 0; i < options.size(); ++i) listed.push_back(std::to_string(i) + " \"" + options[i] + "\"");
            std::printf(" options %s\n", Listed(listed).c_str());
        } else if (p->type == kOfxParamTypeDouble) {
            // Doubles alone are shown with a default and a range. Parameters of the remaining
            // types end their line after the label.
            std::printf(" default %s range %s..%s\n", NumberText(ps.GetDouble(kOfxParamPropDefault)).c_str(),
                        NumberText(ps.GetDouble(kOfxParamPropMin)).c_str(),
                        NumberText(ps.GetDouble(kOfxParamPropMax)).c_str());
        } else {
            std::printf("\n");
        }
        // The script name is shown only where it differs from the parameter's name. The empty
        // padded field puts it under the type column of the line above.
        if (ps.GetString(kOfxParamPropScriptName) != p->name)
            std::printf("    %-22s script name \"%s\"\n", "", ps.GetString(kOfxParamPropScriptName).c_str());
    }
}

// The whole run in the order the plug-in needs: options, bundle, host, load, describe, and then
// either the description or the render. Returns the exit status: 0 when a listing, description or
// help is done, 2 for a refusal made here, and otherwise what Render answers.
int Run(int argc, char** argv)
{
    Options o;
    std::string error;
    if (!ParseArgs(argc, argv, &o, &error)) return Say(error + " (ofxrender --help lists the options)", 2);
    // Help comes before the bundle is touched, because ParseArgs accepts --help with no plug-in
    // given and o.plugin may then be empty.
    if (o.help) {
        // Written with fputs, since printf would take the %04d and %% of the text as conversions.
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }

    // Declared before the host so that it is destroyed after it: `plugin`, which the host is
    // attached to, comes from this bundle.
    Bundle bundle;
    if (!bundle.Open(o.plugin, &error)) return Say(error, 2);
    int count = bundle.Count();
    // Only the first plug-in of a bundle is described or rendered; any others appear in --list
    // alone. An empty bundle gives null here, and the test below refuses it together with a
    // plug-in of another API. The null tests come first because strcmp needs a real string.
    OfxPlugin* plugin = count > 0 ? bundle.Plugin(0) : nullptr;
    if (!plugin || !plugin->pluginApi || std::strcmp(plugin->pluginApi, kOfxImageEffectPluginApi) != 0)
        return Say(o.plugin + " holds no OpenFX image-effect plug-in", 2);

    // The name has to be set before the host is built, since the host gets its options through its
    // constructor.
    HostOptions ho;
    ho.name = o.hostName;
    Host host(ho);
    host.Attach(plugin);
    // The list needs nothing but the bundle's own records, so it is printed before the plug-in is
    // loaded and works even for one that would refuse to load.
    if (o.list) {
        std::printf("%s: %d plug-in%s\n", bundle.path.c_str(), count, count == 1 ? "" : "s");
        // An index that gives no plug-in is passed over, so there can be fewer lines than the
        // count printed above.
        for (int i = 0; i < count; ++i)
            if (OfxPlugin* p = bundle.Plugin(i))
                std::printf("  %s %u.%u (%s %d)\n", p->pluginIdentifier, p->pluginVersionMajor, p->pluginVersionMinor,
                            p->pluginApi, p->apiVersion);
        // --list ends the run unless something else asks for more. A --source counts, as ParseArgs
        // stores it among the clips: --list --source a.png goes on to render, while --list
        // --frames 1-3 only lists.
        if (!o.describe && o.clips.empty() && o.params.empty()) return 0;
    }
    // Load and then Describe must both be accepted before the descriptor is read below, for the
    // supported contexts are looked up in its properties.
    if (OfxStatus s = host.Load(); Refused(s)) return Say("the plug-in refused to load (status " + std::to_string(s) + ")", 2);
    if (OfxStatus s = host.Describe(); Refused(s))
        return Say("the plug-in cannot describe itself (status " + std::to_string(s) + ")", 2);
    PropertySet& d = host.Descriptor()->props;
    // Kept in the plug-in's own order, which matters below: the first one is the fallback when
    // General is missing.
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
            // Each context is described just before it is printed. One that fails gets a line of
            // its own and the loop goes on, so the others are still shown and the exit status
            // stays 0.
            if (OfxStatus s = host.DescribeInContext(c); Refused(s)) {
                std::printf("\nContext %s: cannot be described (status %d)\n", ContextName(c).c_str(), s);
                continue;
            }
            PrintContext(host, c);
        }
        // --describe never renders, whatever clips, parameters or frames were given with it.
        return 0;
    }

    // With no context asked for, General wins wherever it stands in the list: Filter, General
    // gives General. Without it the first is taken, so Filter, Paint gives Filter, and an empty
    // list falls back to Filter. A context asked for must be in the list exactly; ParseArgs has
    // already put the OpenFX prefix on a short name, so both sides compare in full form.
    std::string context = o.context;
    if (context.empty())
        context = std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextGeneral) != contexts.end()
                      ? kOfxImageEffectContextGeneral
                      : (contexts.empty() ? kOfxImageEffectContextFilter : contexts[0]);
    else if (std::find(contexts.begin(), contexts.end(), context) == contexts.end())
        return Say("the plug-in does not support the context " + ContextName(context) + " (it supports " +
                       Listed(ContextNames(contexts)) + ")",
                   2);
    // By now the plug-in is loaded and described and the context settled; Render's answer becomes
    // the exit status.
    return Render(host, plugin, o, context);
}

}  // namespace

// Wraps Run so that each way out passes EndIfSignalled before the status is returned.
int main(int argc, char** argv)
{
    // whatever goes wrong ends in one line on standard error, never in an uncaught exception
    int status = 2;
    try {
        // before any other thread: a frame being written when Ctrl-C comes is completed first
        HoldEndingSignalsWhileWriting();
        // If Run throws, this assignment never happens and `status` keeps the 2 it began with.
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and print
        // the library's own wording. The value Say returns is not needed, as `status` is still 2.
        Say("out of memory", 2);
    } catch (const std::exception& e) {
        Say(e.what(), 2);
    }
    // a signal that waited for a write ends the run with its own status, however the run ended
    EndIfSignalled();
    // Reached only when no held signal has ended the process in the call above.
    return status;
}
