// What ofxrender says of a plug-in that does what ours never do (a stand-in plug-in: it posts an
// error and fails every render, or has no Source clip), and of a command line it cannot take: each
// is one line on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/ofxrender/patterns.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempfolder.h"

namespace plugins_test
{

namespace
{

ProgramResult Ofxrender(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    ProgramRun run;
    run.argv = {OFXRENDER};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env = env;
    return RunProgram(run);
}

}  // namespace

TEST(OtherPlugins, AFailedRenderSaysWhatThePluginPostedAndNoSourceIsRefused)
{
    TempFolder folder;
    const std::string out = patterns::PatternOf(folder.Path()) + "o.%04d.png";
    ProgramResult r = Ofxrender({STANDIN_PLUGIN, "--frames", "1", "--size", "8x6", "--output", out});
    EXPECT_EQ(r.exitCode, 1);
    // (its message on one line)
    EXPECT_EQ(r.err,
              "ofxrender: frame 1: the plug-in failed to render it (status 1): The stand-in cannot render frame 7. "
              "It never can.\n");
    EXPECT_TRUE(FolderEntries(folder.Path()).empty());

    r = Ofxrender({STANDIN_PLUGIN, "--frames", "1", "--output", out}, {"STANDIN_PLUGIN_NO_SOURCE=1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "ofxrender: the plug-in has no \"Source\" clip in the General context, which ofxrender renders from\n");
}

TEST(OtherPlugins, ACommandLineItCannotTakeIsOneLine)
{
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{}, "no plug-in given"},
        {{VECTORS_BUNDLE, "--png-level", "12"}, "--png-level takes a level from 0 to 9, not \"12\""},
        {{VECTORS_BUNDLE, "--depth", "32"}, "--depth takes 8, 16 or float, not \"32\""},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Ofxrender(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "ofxrender: " + std::string(c.line) + " (ofxrender --help lists the options)\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace plugins_test
