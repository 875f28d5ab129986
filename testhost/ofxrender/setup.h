#pragma once
// What a render sets up before its first frame: the plug-in's instance with the parameters given,
// and its input clips, every frame of every given sequence read and checked, so that a refusal
// comes before any file is written.
#include <memory>
#include <string>
#include <vector>

#include "testhost/host.h"
#include "testhost/ofxrender/clips.h"
#include "testhost/ofxrender/options.h"

namespace ofxrender
{

// Whether a plug-in's answer to an action it is asked to do (load, describe, create an instance)
// is a refusal: neither OK nor "do as you would by default".
inline bool Refused(OfxStatus status) { return status != kOfxStatOK && status != kOfxStatReplyDefault; }

// The instance in `context` with every --param set: null with the reason in `error`.
std::unique_ptr<testhost::Effect> MakeInstance(testhost::Host& host, const Options& o, const std::string& context,
                                               std::string* error);

// The clips of `inst`: those given, each scanned whole, and the built-in ones in place of the
// Source and vectors where no --source is given; any other clip not given is unconnected. Every
// input file is in `inputs`. False with the reason in `error`.
bool ReadClips(testhost::Effect* inst, const OfxPlugin* plugin, const Options& o, const std::string& context,
               std::vector<ClipFrames>* clips, std::vector<std::string>* inputs, std::string* error);

}  // namespace ofxrender
