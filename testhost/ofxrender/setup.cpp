/*
 * Turns the command line's parameters and clip patterns into a plug-in instance and the list of
 * clips it renders from, refusing bad input with a reason in the caller's error string.
 * MakeInstance runs first, since ReadClips needs the instance to look up its clips and reads a
 * parameter value that may just have been set. ReadClips checks the clip names, scans the given
 * files, fills in built-in clips or disconnects inputs, and last compares the finished list for
 * size and neighbouring frames. Each helper returns false at its first problem, so one reason is
 * reported per run.
 */
#include "testhost/ofxrender/setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testhost/ofxrender/checks.h"
#include "testhost/ofxrender/text.h"

namespace ofxrender
{

using namespace testhost;

namespace
{

bool Given(const Options& o, const std::string& clip)
{
    for (auto& cp : o.clips)
        if (cp.first == clip) return true;
    return false;
}

// Parses and checks `text` according to the parameter's type, and touches the instance only at the
// end, so a refused value leaves the parameter as it was.
bool SetParam(Effect* inst, const std::string& name, const std::string& text, std::string* error)
{
    Param* p = inst->FindParam(name);
    // A page parameter is treated like an unknown name, and is left out of the names listed too.
    if (!p || p->type == kOfxParamTypePage) {
        std::vector<std::string> names;
        for (auto& q : inst->params)
            if (q->type != kOfxParamTypePage) names.push_back(q->name);
        *error = "no parameter \"" + name + "\" (the plug-in has " + Listed(names) + ")";
        return false;
    }
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: `end` still at the start means nothing was parsed (empty
    // text, "abc"), and a character left at `end` means a tail, as in "1.5x".
    bool numeric = end && end != text.c_str() && *end == 0;
    if (p->type == kOfxParamTypeChoice) {
        std::vector<std::string> options = p->props.GetStrings(kOfxParamPropChoiceOption);
        int index = -1;
        // An option's exact text comes before its position: with options "10" and "1", the text
        // "1" picks index 1 by name. If two options share a text, the later one is taken.
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i] == text) index = (int)i;
        // Otherwise a whole number counts as a zero-based index: with three options "2" or "2.0"
        // picks the last, while "3", "-1" and "1.5" are refused. The range is tested before the
        // casts, because converting a double that does not fit an int is undefined.
        if (index < 0 && numeric && v >= 0 && v < (double)options.size() && v == (int)v) index = (int)v;
        if (index < 0) {
            *error = "\"" + text + "\" is not an option of " + name + " (" + Listed(options) + ")";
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
        // Integer and double parameters keep their limits under different property types, so each
        // is read with its own getter; `ranged` tells CheckParamValue whether both limits were
        // declared.
        const double lo = isInt ? p->props.GetInt(kOfxParamPropMin) : p->props.GetDouble(kOfxParamPropMin);
        const double hi = isInt ? p->props.GetInt(kOfxParamPropMax) : p->props.GetDouble(kOfxParamPropMax);
        if (!CheckParamValue(name, text, v, ranged, lo, hi, error)) return false;
        // "2.0" passes for an integer parameter, "2.5" does not.
        if (isInt && v != std::trunc(v)) {
            *error = name + " takes a whole number, not \"" + text + "\"";
            return false;
        }
    }
    inst->SetParam(name, {v});
    return true;
}

// The size every input clip but "Motion Vectors" (whose vectors are scaled to the Source) must have.
bool CheckClipSizes(const std::vector<ClipFrames>& clips, std::string* error)
{
    const ClipFrames* source = SourceOf(clips);
    if (!source) return true;
    for (const auto& c : clips) {
        // Compared by address, so `source` has to point into this same vector.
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
            *error = "clip \"" + c.clip + "\" is " + size +
                     (builtIn ? ", the built-in Source clip " : ", the Source ") + std::to_string(source->width) + "x" +
                     std::to_string(source->height) + ": they must be of one size" + (builtIn ? hint : std::string());
            return false;
        }
    }
    return true;
}

// Vorlane3 measures the motion between a frame and its neighbour: every frame rendered needs the
// one before or after it in the clip it tracks on.
bool CheckNeighbours(const OfxPlugin* plugin, const std::vector<ClipFrames>& clips, int first, int last,
                     std::string* error)
{
    if (std::strcmp(plugin->pluginIdentifier, "com.tarnwickfx.Vorlane3") != 0) return true;
    const ClipFrames* tracked = nullptr;
    // "Alt Track Src" wins wherever it stands in the list: it replaces a Source found earlier, and
    // a Source found later does not replace it.
    for (const auto& c : clips)
        if (c.clip == "Alt Track Src" || (c.clip == kSourceClip && !tracked)) tracked = &c;
    if (!tracked) return true;
    for (int t = first; t <= last; ++t) {
        // One neighbour is enough: in a clip of frames 1 to 5, frame 1 passes through frame 2 and
        // frame 5 through frame 4. A clip holding just frame 1 fails, as neither 0 nor 2 is in it.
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

// The clips given are the instance's inputs, each given once; once the Source is the user's,
// every clip the plug-in needs is given: nothing is made up (a render along vectors of the
// built-in clip over the user's frames would be a render of the wrong thing).
bool CheckClipsGiven(Effect* inst, const Options& o, const std::string& context, std::string* error)
{
    bool haveSource = false;
    for (std::size_t i = 0; i < o.clips.size(); ++i) {
        const std::string& name = o.clips[i].first;
        Clip* clip = inst->FindClip(name);
        if (!clip || name == kOfxImageEffectOutputClipName) {
            std::vector<std::string> names;
            for (auto& c : inst->clips)
                if (c->name != kOfxImageEffectOutputClipName) names.push_back("\"" + c->name + "\"");
            *error = "no input clip \"" + name + "\" in the " + ContextName(context) +
                     " context (inputs: " + Listed(names) + ")";
            return false;
        }
        // Looks back over the earlier entries only, so the second mention of a name is the one
        // refused.
        for (std::size_t j = 0; j < i; ++j)
            if (o.clips[j].first == name) {
                *error = "clip \"" + name + "\" is given twice";
                return false;
            }
        haveSource = haveSource || name == kSourceClip;
    }
    // Without a given Source, missing clips are not refused here; ReadClips makes or disconnects
    // them afterwards.
    if (!haveSource) return true;
    for (auto& c : inst->clips)
        if (c->name != kOfxImageEffectOutputClipName && !Given(o, c->name) &&
            !c->props.GetInt(kOfxImageClipPropOptional)) {
            *error = "the plug-in needs clip \"" + c->name + "\" in the " + ContextName(context) +
                     " context: give its frames with --clip '" + c->name + "=PATTERN'";
            return false;
        }
    return true;
}

}  // namespace

std::unique_ptr<Effect> MakeInstance(Host& host, const Options& o, const std::string& context, std::string* error)
{
    // The context is described before an instance is created in it, and a default reply counts as
    // success for both steps.
    if (OfxStatus s = host.DescribeInContext(context); Refused(s)) {
        *error = "the plug-in cannot be described in the " + ContextName(context) + " context (status " +
                 std::to_string(s) + ")";
        return nullptr;
    }
    OfxStatus created = 0;
    std::unique_ptr<Effect> inst = host.CreateInstance(context, &created);
    if (Refused(created)) {
        *error = "the plug-in refused to create an instance (status " + std::to_string(created) + ")";
        return nullptr;
    }
    // Parameters are set in the order given, so a name given twice ends with its last value. The
    // first refusal drops the instance.
    for (auto& pv : o.params)
        if (!SetParam(inst.get(), pv.first, pv.second, error)) return nullptr;
    return inst;
}

bool ReadClips(Effect* inst, const OfxPlugin* plugin, const Options& o, const std::string& context,
               std::vector<ClipFrames>* clips, std::vector<std::string>* inputs, std::string* error)
{
    if (!inst->FindClip(kSourceClip)) {
        *error = "the plug-in has no \"" + std::string(kSourceClip) + "\" clip in the " + ContextName(context) +
                 " context, which ofxrender renders from";
        return false;
    }
    if (!CheckClipsGiven(inst, o, context, error)) return false;
    for (auto& cp : o.clips) {
        ClipFrames c;
        if (!ScanSequence(cp.first, cp.second, o.first, o.last, o.depth, &c, error)) return false;
        // The paths are collected before `c` is moved from on the next line. They let the caller
        // check that no output file is also an input.
        for (auto& tf : c.files) inputs->push_back(tf.second);
        clips->push_back(std::move(c));
    }
    // built-in clips take the size of the Source files when there are any
    const ClipFrames* given = SourceOf(*clips);
    // `given` points into `*clips`, and the push_back in the loop below may reallocate that
    // vector, so everything needed from it is copied out before the loop.
    const bool haveSource = given != nullptr;
    const int width = given ? given->width : o.width, height = given ? given->height : o.height;
    // 64 stands when the plug-in has no such parameter or it holds no value.
    double maxDisplacement = 64;
    if (Param* p = inst->FindParam("valMaxDisplace"))
        if (!p->value.empty()) maxDisplacement = p->value[0];
    for (auto& c : inst->clips) {
        // Given clips are already in the list, and the output is not an input. Of the rest, with a
        // Source given, even "Motion Vectors" is disconnected rather than made up.
        if (Given(o, c->name) || c->name == kOfxImageEffectOutputClipName) continue;
        if (!haveSource && (c->name == kSourceClip || c->name == "Motion Vectors"))
            clips->push_back(
                BuiltInClip(c->name, width, height, DepthFor(o.depth, Depth::Byte), o.first, o.last, maxDisplacement));
        else
            inst->SetConnected(c->name, false);
    }
    // Run last so that built-in clips are checked as well: a given clip must match the built-in
    // Source's size too.
    return CheckClipSizes(*clips, error) && CheckNeighbours(plugin, *clips, o.first, o.last, error);
}

}  // namespace ofxrender
