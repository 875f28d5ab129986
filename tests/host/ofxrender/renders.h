#pragma once
// ofxrender rendering the built-in clip through Vorlane3_Vectors into a folder of a test's own,
// as the writer's tests run it.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"

namespace renders
{

// What is rendered of the built-in clip: `frames` (FIRST-LAST) at `size`, with `more` arguments
// (--param NAME=VALUE, ...).
struct Frames {
    Frames(std::string frames = "1", std::string size = "16x12", std::vector<std::string> more = {})
        : frames(std::move(frames)), size(std::move(size)), more(std::move(more))
    {
    }
    std::string frames, size;
    std::vector<std::string> more;
};

// ofxrender's arguments that render `what` through `bundle` into `name`, an output pattern in the
// folder `dir` (whose path goes in as a pattern names it: "" for the current folder).
inline std::vector<std::string> Args(const std::string& dir, const std::string& name, const Frames& what = {},
                                     const std::string& bundle = VECTORS_BUNDLE)
{
    std::vector<std::string> args = {bundle, "--size", what.size, "--frames", what.frames};
    args.insert(args.end(), what.more.begin(), what.more.end());
    args.insert(args.end(), {"--output", patterns::PatternOf(dir) + name});
    return args;
}

// Runs ofxrender with those arguments, as `run` says the rest (the writeshim settings, what is done
// at a stop). A run that hangs is killed after a minute.
inline ProgramResult Into(const std::string& dir, const std::string& name, const Frames& what = {}, ProgramRun run = {})
{
    run.argv = {OFXRENDER};
    const std::vector<std::string> args = Args(dir, name, what);
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.hangLimit = std::chrono::seconds(60);
    return RunProgram(run);
}

}  // namespace renders
