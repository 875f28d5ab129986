#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxmipvariableblur.h"
#include "tests/smooth/smooth_progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace variableblurbycontrol_test
{

namespace {

float C(const KXImage& img, int x, int y, int c) { return GetComponent(img, x, y, c); }

// The arguments of KXVariableBlurByControl, with defaults that leave the map as the channel.
struct ControlArgs {
    int blurMode = 2, controlChannel = 1;
    float amount = 6.0f;
    int levelMode = 1;
    uint8_t invert = 0;
    int filterMode = 1;
    float gamma = 1.0f, x = 0.0f, y = 0.0f, level = 0.5f, gainBelow = 1.0f, gainAbove = 1.0f, mix = 1.0f;
    int mixMode = 1, maskMode = 1;
    float preBlur = 0.0f;
    int choke = 0;
    int Run(KXImage* dst, KXImage* src, KXImage* control, QNIdleAndProgressClass* p = nullptr) const
    {
        return KXVariableBlurByControl(dst, src, control, blurMode, controlChannel, amount, levelMode, invert,
                                       filterMode, gamma, x, y, level, gainBelow, gainAbove, mix, mixMode, maskMode,
                                       preBlur, choke, p);
    }
};

struct Scene {
    KXImage src{32, 24, 4, kKXPixelU8, 0};
    KXImage dst{32, 24, 4, kKXPixelU8, 0};
    KXImage control{32, 24, 4, kKXPixelU8, 0};
    Scene()
    {
        FillNoise(src, 21);
        // Channel 0 a ramp across the frame reaching 255, channel 1 constant, alpha opaque.
        FillImage(control, [](int x, int, int c) { return c == 0 ? (float)(x * 255 / 31) : c == 3 ? 255.0f : 100.0f; });
    }
};

}  // namespace

TEST(VariableBlurByControl, MapDisplayAndItsShaping)
{
    Scene s;
    ControlArgs a;
    a.blurMode = 1;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    for (int x : {0, 9, 31}) {
        EXPECT_EQ(C(s.dst, x, 5, 0), C(s.control, x, 5, 0));
        EXPECT_EQ(C(s.dst, x, 5, 2), C(s.control, x, 5, 0));
        EXPECT_EQ(C(s.dst, x, 5, 3), 255.0f);
    }
    // Gamma -1 inverts the map once and applies gamma 1; with the invert flag too it is back.
    a.gamma = -1.0f;
    a.levelMode = 2;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(C(s.dst, 9, 5, 1), 255.0f - C(s.control, 9, 5, 0));
    a.invert = 1;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(C(s.dst, 9, 5, 1), C(s.control, 9, 5, 0));
    // Mask mode 3 keeps 1.0 where the channel is full, whatever the shaping made of it.
    a = ControlArgs();
    a.blurMode = 1;
    a.invert = 1;
    a.maskMode = 3;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(C(s.dst, 31, 0, 0), 255.0f);
    EXPECT_EQ(C(s.dst, 30, 0, 0), 255.0f - C(s.control, 30, 0, 0));
    a.maskMode = 2;  // mask mode 2 keeps the zeros: column 0 is 0 though inverted
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(C(s.dst, 0, 0, 0), 0.0f);
    // Level mode 4 folds around the level: 0.5 with gains 2 maps both ends to full and the middle to 0.
    a = ControlArgs();
    a.blurMode = 1;
    a.levelMode = 4;
    a.gainBelow = a.gainAbove = 2.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(C(s.dst, 0, 0, 0), 255.0f);
    EXPECT_EQ(C(s.dst, 31, 0, 0), 255.0f);
    EXPECT_EQ(C(s.dst, 15, 0, 0), 9.0f);  // 123 / 255 lies 0.018 below the level
    // Level mode 3 folds at the map's value at (x, y): a negative or NaN x samples column 0.
    a.levelMode = 3;
    a.x = 0.0f;
    a.y = 3.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    const auto atZero = ImageBytes(s.dst);
    EXPECT_EQ(C(s.dst, 0, 0, 0), 0.0f);
    for (float x : {-7.0f, std::numeric_limits<float>::quiet_NaN()}) {
        a.x = x;
        EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
        EXPECT_EQ(ImageBytes(s.dst), atZero);
    }
    // A channel outside 1..4, or a control of another size, gives the map 0.
    a = ControlArgs();
    a.blurMode = 1;
    KXImage other(10, 10, 4, kKXPixelU8, 0);
    FillNoise(other, 3);
    for (int channel : {0, 5, -2}) {
        a.controlChannel = channel;
        EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
        EXPECT_EQ(C(s.dst, 20, 3, 0), 0.0f) << channel;
    }
    a.controlChannel = 1;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &other), 0);
    EXPECT_EQ(C(s.dst, 20, 3, 0), 0.0f);
}

TEST(VariableBlurByControl, BlursByTheMapAndMixes)
{
    Scene s;
    ControlArgs a;
    a.controlChannel = 2;  // a constant 100 / 255 of the amount everywhere
    RecordingProgress p;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control, &p), 0);
    KXImage expect(32, 24, 4, kKXPixelU8, 0), radius(32, 24, 1, kKXPixelFloat, 0);
    radius.ConvertToTrackChannel(&s.control, 4, 1.0f);
    EXPECT_EQ(MipVariableBlurRGBA(&expect, &s.src, &radius, 6.0f, nullptr), 0);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(expect));
    // The control blur's own reports step by 0.025; the variable blur's land in 0.2..0.7.
    ASSERT_FALSE(p.reports.empty());
    EXPECT_EQ(p.reports.front(), 0.025f);
    for (size_t i = 1; i < p.reports.size(); ++i) {
        EXPECT_GE(p.reports[i], 0.2f);
        EXPECT_LE(p.reports[i], 0.7f);
    }
    // Blur mode 5 uses half the amount.
    a.blurMode = 5;
    a.amount = 12.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(expect));
    // Blur mode 6 copies and mixes; mix mode 2 with mix 0 gives the source.
    a.blurMode = 6;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(s.src));
    a.blurMode = 2;
    a.amount = 6.0f;
    a.mixMode = 2;
    a.mix = 0.0f;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(s.src));
    a.mix = 0.5f;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    KXImage half(32, 24, 4, kKXPixelU8, 0);
    KXCopyImage(&half, &expect);
    KXBlendMP(&half, &s.src, 0.5f);
    EXPECT_EQ(ImageBytes(s.dst), ImageBytes(half));
    // No control image: opaque red and 0.
    EXPECT_EQ(a.Run(&s.dst, &s.src, nullptr), 0);
    EXPECT_EQ(C(s.dst, 3, 3, 0), 255.0f);
    EXPECT_EQ(C(s.dst, 3, 3, 1), 0.0f);
    EXPECT_EQ(C(s.dst, 3, 3, 3), 255.0f);
}

TEST(VariableBlurByControl, TransparentControlPixelsAreRefilled)
{
    Scene s;
    // Alpha 0 over the right half: there the map is refilled from the left half's values.
    FillImage(s.control, [](int x, int, int c) { return c == 3 ? (x < 16 ? 255.0f : 0.0f) : c == 0 ? 200.0f : 0.0f; });
    ControlArgs a;
    a.blurMode = 3;
    EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control), 0);
    KXImage expect(32, 24, 4, kKXPixelU8, 0), radius(32, 24, 1, kKXPixelFloat, 0);
    radius.FillFloat(200.0f / 255.0f);
    EXPECT_EQ(MipVariableBlurRGBA(&expect, &s.src, &radius, 6.0f, nullptr), 0);
    for (int y = 0; y < 24; y += 5)
        for (int x = 0; x < 32; x += 3)
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(C(s.dst, x, y, c), C(expect, x, y, c), 1.0f) << x << "," << y;
}

// Level mode 3 reads the map at a point: an empty map (any empty size) has nothing to read, and the
// call ends as it does without the level (the sanitizer build catches a read of the map's empty block).
TEST(VariableBlurByControl, EmptyImagesWithTheLevelReadAtAPoint)
{
    for (const auto& size : {std::pair<int, int>{6, 0}, {0, 6}, {0, 0}}) {
        KXImage src(size.first, size.second, 4, kKXPixelFloat, 0), dst(size.first, size.second, 4, kKXPixelFloat, 0),
            control(size.first, size.second, 4, kKXPixelFloat, 0);
        ControlArgs a;
        const int plain = a.Run(&dst, &src, &control);
        a.levelMode = 3;
        a.x = 2.0f;
        a.y = 3.0f;
        CountingMemHooks hooks;
        EXPECT_EQ(a.Run(&dst, &src, &control), plain) << size.first << "x" << size.second;
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

TEST(VariableBlurByControl, AbortAndAllocationFailure)
{
    Scene s;
    ControlArgs a;
    a.preBlur = 0.5f;
    a.mixMode = 3;
    a.mix = 0.5f;
    for (int at : {1, 2, 5, 9}) {
        RecordingProgress aborting(at);
        CountingMemHooks hooks;
        EXPECT_EQ(a.Run(&s.dst, &s.src, &s.control, &aborting), kKXErrAborted) << at;
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    a.blurMode = 3;
    ForEachAllocationFailure([&] {
        return a.Run(&s.dst, &s.src, &s.control);
    });
}

}  // namespace variableblurbycontrol_test
