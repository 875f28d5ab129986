#pragma once
// Loads a built bundle once per process and drives it through a fresh stand-in host per test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "testhost/host.h"

namespace hosttest {

inline testhost::Bundle& Loaded(const char* path)
{
    static std::map<std::string, std::unique_ptr<testhost::Bundle>> bundles;
    auto& b = bundles[path];
    if (!b) {
        b = std::make_unique<testhost::Bundle>();
        std::string error;
        // every test of the program drives the bundle: without it, none can run (rather than each
        // failing on a plug-in that is not there)
        if (!b->Open(path, &error)) {
            std::fprintf(stderr, "cannot load the bundle the tests drive: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return *b;
}

inline OfxPlugin* Vorlane3() { return Loaded(VORLANE3_BUNDLE).Plugin(0); }
inline OfxPlugin* Vectors() { return Loaded(VECTORS_BUNDLE).Plugin(0); }

// A host attached to a plug-in, loaded and described, with an instance in `context`.
struct Session {
    explicit Session(OfxPlugin* plugin, testhost::HostOptions options = testhost::HostOptions(),
                     const char* context = kOfxImageEffectContextGeneral)
        : host(std::move(options))
    {
        host.Attach(plugin);
        loadStatus = host.Load();
        describeStatus = host.Describe();
        contextStatus = host.DescribeInContext(context);
        instance = host.CreateInstance(context, &createStatus);
    }
    ~Session()
    {
        if (instance) host.DestroyInstance(instance.get());
    }
    OfxStatus Act(const char* action, testhost::PropertySet& in, testhost::PropertySet& out)
    {
        return host.Action(action, instance->Handle(), &in, &out);
    }
    // Renders the frame at `time` over the whole output, as a host does for one frame.
    OfxStatus Render(double time, double scaleX = 1.0, double scaleY = 1.0)
    {
        const testhost::Frame& f = instance->FindClip(kOfxImageEffectOutputClipName)->format;
        testhost::PropertySet in, out;
        in.SetDouble(kOfxPropTime, time);
        in.SetString(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
        in.SetInts(kOfxImageEffectPropRenderWindow, {f.x1, f.y1, f.x1 + f.width, f.y1 + f.height});
        in.SetDoubles(kOfxImageEffectPropRenderScale, {scaleX, scaleY});
        return Act(kOfxImageEffectActionRender, in, out);
    }
    testhost::Host host;
    std::unique_ptr<testhost::Effect> instance;
    OfxStatus loadStatus, describeStatus, contextStatus, createStatus = -1;
};

}  // namespace hosttest
