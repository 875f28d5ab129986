#pragma once
// A render through the stand-in host, in this order: the plug-in's instance with its parameters;
// its input clips, every frame of every given sequence read and checked (setup.h); every output
// frame's file planned (outputplan.h), none of them an input; then each frame rendered, written as
// planned and reported.
#include <string>

#include "testhost/host.h"
#include "testhost/ofxrender/options.h"

namespace ofxrender
{

// 0 once every frame is written; else the reason on standard error and 2 for a refusal (before
// the first frame is rendered) or 1 for a failure during the render.
int Render(testhost::Host& host, const OfxPlugin* plugin, const Options& o, const std::string& context);

}  // namespace ofxrender
