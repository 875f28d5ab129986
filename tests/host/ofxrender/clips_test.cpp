// ofxrender's input clips: the files of a sequence are of one size and depth; frames are made when
// the plug-in first fetches them, only around the frame being rendered, and a frame that cannot be
// made fails its fetch with the reason kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "testhost/ofxrender/clips.h"
#include "testhost/ofxrender/synthetic.h"
#include "testhost/ofxrender/writeimage.h"
#include "tests/host/ofxrender/patterns.h"
#include "tests/support/tempfolder.h"

namespace clips_test
{

using namespace ofxrender;
using testhost::Depth;

TEST(InputClips, FramesAreMadeWhenFetchedAndFailuresKept)
{
    testhost::Host host;
    testhost::Effect effect(false);
    OfxPropertySetHandle props = nullptr;
    ASSERT_EQ(testhost::kEffectSuite.clipDefine(effect.Handle(), "Source", &props), kOfxStatOK);
    testhost::Clip* clip = effect.FindClip("Source");
    auto handle = reinterpret_cast<OfxImageClipHandle>(clip);
    auto fetch = [&](double t) {
        OfxPropertySetHandle image = nullptr;
        OfxStatus s = testhost::kEffectSuite.clipGetImage(handle, t, nullptr, &image);
        if (s == kOfxStatOK) testhost::kEffectSuite.clipReleaseImage(image);
        return s;
    };

    // a sequence whose frame 5 file has gone: rendering frame 3 never reads it
    ClipFrames c = BuiltInClip("Source", 8, 6, Depth::Short, 3, 4, 64);
    c.files = {{2, "/no/such/2.png"}, {3, "/no/such/3.png"}, {5, "/no/such/5.png"}};
    ConnectClip(&effect, c);
    ProvideFrames(&effect, c, 3);
    EXPECT_TRUE(clip->frames.empty());
    EXPECT_EQ(fetch(3), kOfxStatFailed);
    // the line names the clip and the frame, and the file's own reason
    EXPECT_EQ(c.failure, "clip \"Source\", frame 3: cannot open /no/such/3.png: No such file or directory");
    EXPECT_EQ(fetch(2), kOfxStatFailed);
    EXPECT_NE(c.failure.find("/no/such/3.png"), std::string::npos);  // the first reason is kept

    // the built-in clip: frames t-1..t+1 only, each made once, those before t-1 dropped
    ClipFrames b = BuiltInClip("Source", 8, 6, Depth::Byte, 1, 9, 64);
    ConnectClip(&effect, b);
    ProvideFrames(&effect, b, 4);
    EXPECT_EQ(fetch(4), kOfxStatOK);
    EXPECT_EQ(fetch(3), kOfxStatOK);
    EXPECT_EQ(fetch(6), kOfxStatFailed);
    EXPECT_EQ(fetch(4.5), kOfxStatFailed);
    ASSERT_EQ(clip->frames.size(), 2u);
    EXPECT_EQ(clip->frames.at(4).buffer, SyntheticSource(8, 6, 4, Depth::Byte).buffer);
    ProvideFrames(&effect, b, 6);
    EXPECT_TRUE(clip->frames.empty());  // 3 and 4 lie before 5
    EXPECT_EQ(fetch(7), kOfxStatOK);
    EXPECT_TRUE(b.failure.empty());
}

// Frames of one clip at two depths are refused as frames of two sizes are, whatever --depth asks
// and whether the odd one is a frame to render or a neighbour: the depth a clip takes never
// depends on which of its files comes first.
TEST(InputClips, FramesOfTwoDepthsAreRefused)
{
    TempFolder folder;
    const std::string pattern = patterns::PatternOf(folder.Path()) + "d.%04d.png";
    const Depth depths[] = {Depth::Byte, Depth::Short, Depth::Short, Depth::Byte};  // frames 1 to 4
    for (int t = 1; t <= 4; ++t) {
        std::string error;
        ASSERT_TRUE(WriteImage(ExpandPattern(pattern, t), SyntheticFrame(6, 4, t), depths[t - 1], &error)) << error;
    }
    const std::string f1 = folder / "d.0001.png", f2 = folder / "d.0002.png", f4 = folder / "d.0004.png";
    struct Case {
        int first, last;
        std::optional<Depth> depth;  // asked for with --depth
        std::string refusal;  // the one line the scan is refused with
    } cases[] = {
        {2, 2, std::nullopt, "clip \"Source\": " + f2 + " is 16-bit, " + f1 + " 8-bit: the frames of a clip have one depth"},
        {2, 2, Depth::Short, "clip \"Source\": " + f2 + " is 16-bit, " + f1 + " 8-bit: the frames of a clip have one depth"},
        {3, 4, Depth::Byte, "clip \"Source\": " + f4 + " is 8-bit, " + f2 + " 16-bit: the frames of a clip have one depth"},
    };
    for (const Case& c : cases) {
        ClipFrames clip;
        std::string error;
        EXPECT_FALSE(ScanSequence("Source", pattern, c.first, c.last, c.depth, &clip, &error)) << c.first;
        EXPECT_EQ(error, c.refusal);
    }
    // frames of one depth, the 16-bit ones given at 8 bits when asked
    std::remove(f1.c_str());
    std::remove(f4.c_str());
    for (const std::optional<Depth> depth : {std::optional<Depth>(), std::optional<Depth>(Depth::Byte)}) {
        ClipFrames clip;
        std::string error;
        ASSERT_TRUE(ScanSequence("Source", pattern, 2, 3, depth, &clip, &error)) << error;
        EXPECT_EQ(clip.depth, depth ? Depth::Byte : Depth::Short);
    }
}

}  // namespace clips_test
