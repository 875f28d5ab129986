// ofxrender's input clips: frames are made when the plug-in first fetches them, only around the
// frame being rendered, and a frame that cannot be made fails its fetch with the reason kept.
#include <gtest/gtest.h>

#include "testhost/ofxrender/clips.h"
#include "testhost/ofxrender/synthetic.h"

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
    EXPECT_NE(c.failure.find("/no/such/3.png"), std::string::npos) << c.failure;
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

}  // namespace clips_test
