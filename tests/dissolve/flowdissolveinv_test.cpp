// The mode entry of the warped dissolves.
#include <gtest/gtest.h>

#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/dissolve/flowframes.h"

namespace flowdissolveinv_test
{

namespace
{

const int W = 36, H = 28;

struct Inputs {
    explicit Inputs(int type = kKXPixelU8, int channels = 4)
        : a(Pattern(W, H, channels, type, 0, 0.0f)),
          b(Pattern(W, H, channels, type, 1, 1.7f)),
          out(new KXImage(W, H, channels, type, 0)),
          flowAB(SmoothFlow(W, H, 3.0f)),
          flowBA(SmoothFlow(W, H, -2.0f))
    {
        FillNoise(*out, 5);
    }
    std::vector<uint8_t> Run(float w, int mode, bool withAB = true, bool withBA = true)
    {
        KXFlowDissolveInv(out.get(), a.get(), withAB ? flowAB.get() : nullptr, w, b.get(),
                          withBA ? flowBA.get() : nullptr, mode);
        return ImageBytes(*out);
    }
    ImagePtr a, b, out, flowAB, flowBA;
};

// A copy of the flow with its border zeroed, as the entry leaves the caller's flow.
ImagePtr Bordered(const KXImage& flow)
{
    ImagePtr f = CopyOf(flow);
    KXZeroFlowBorder(f.get());
    return f;
}

// src gathered by amount * flow with clipping, into a new image of src's format.
ImagePtr Gathered(const KXImage& src, const KXImage& flow, float amount)
{
    ImagePtr dst(new KXImage(src.width, src.height, src.channels, src.pixelType, 0));
    ImagePtr f = CopyOf(flow);
    EXPECT_EQ(KXWarpInverse(dst.get(), &src, f.get(), amount, 1, nullptr, 1), 1);
    return dst;
}

std::vector<uint8_t> Mix(const KXImage& a, const KXImage& b, float t)
{
    KXImage out(a.width, a.height, a.channels, a.pixelType, 0);
    KXCrossDissolve(&out, &a, &b, t);
    return ImageBytes(out);
}

}  // namespace

TEST(FlowDissolveInv, OneWarpOfTheNearerFrame)
{
    Inputs in;
    EXPECT_EQ(in.Run(0.001f, 1), ImageBytes(*in.b));  // mode 0: a copy of B
    Inputs half;
    ImagePtr flowBA = Bordered(*half.flowBA);
    EXPECT_EQ(half.Run(0.5f, 1), ImageBytes(*Gathered(*half.a, *flowBA, 0.5f)));
    Inputs near;
    ImagePtr flowAB = Bordered(*near.flowAB);
    EXPECT_EQ(near.Run(0.3f, 1), ImageBytes(*Gathered(*near.b, *flowAB, 0.3f)));
    // The flow of the nearer frame missing: nothing written.
    Inputs missing;
    const auto before = ImageBytes(*missing.out);
    EXPECT_EQ(missing.Run(0.7f, 1, true, false), before);
}

TEST(FlowDissolveInv, WeightsNearTheEndsAreTheNearestFrame)
{
    // Mode 4 writes nothing, so only the switch to mode 0 shows. 0.998 and 0.002 held as floats
    // lie just above their double values.
    struct Case {
        float w;
        int expect;  // 0 untouched, 1 A, 2 B
    };
    const Case cases[] = {{0.998f, 1}, {0.9979f, 0}, {1.0f, 1}, {0.002f, 0}, {0.0019f, 2}, {0.0f, 2}, {-1.0f, 2}};
    for (const Case& k : cases) {
        Inputs in;
        const auto before = ImageBytes(*in.out);
        const auto got = in.Run(k.w, 4);
        EXPECT_EQ(got, k.expect == 0 ? before : ImageBytes(k.expect == 1 ? *in.a : *in.b)) << "w " << k.w;
    }
}

TEST(FlowDissolveInv, BothFlowsMissing)
{
    for (int mode : {1, 3, 4, 5, 9}) {
        Inputs in;
        const auto before = ImageBytes(*in.out);
        StderrCapture err;
        EXPECT_EQ(in.Run(0.5f, mode, false, false), before);
        EXPECT_EQ(err.Text(), "KXFlowDissolveInv what?\n") << "mode " << mode;
    }
    Inputs in;
    EXPECT_EQ(in.Run(0.25f, 2, false, false), Mix(*in.a, *in.b, 0.75f));
    EXPECT_EQ(in.Run(0.25f, 0, false, false), ImageBytes(*in.b));
}

TEST(FlowDissolveInv, GivenFlowsKeepZeroedBorders)
{
    for (int mode : {0, 2, 4}) {
        Inputs in;
        ImagePtr expectAB = Bordered(*in.flowAB), expectBA = Bordered(*in.flowBA);
        in.Run(0.5f, mode);
        EXPECT_EQ(ImageBytes(*in.flowAB), ImageBytes(*expectAB)) << "mode " << mode;
        EXPECT_EQ(ImageBytes(*in.flowBA), ImageBytes(*expectBA)) << "mode " << mode;
    }
}

TEST(FlowDissolveInv, GatheredModesWithOneFlowLeaveThatFrameUnmoved)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        // Mode 3: both gathered, no sharpening, then mixed.
        Inputs both(type);
        ImagePtr ab = Bordered(*both.flowAB), ba = Bordered(*both.flowBA);
        EXPECT_EQ(both.Run(0.4f, 3), Mix(*Gathered(*both.a, *ba, 0.6f), *Gathered(*both.b, *ab, 0.4f), 0.6f));
        Inputs onlyBA(type);
        ba = Bordered(*onlyBA.flowBA);
        EXPECT_EQ(onlyBA.Run(0.4f, 3, false, true), Mix(*Gathered(*onlyBA.a, *ba, 0.6f), *onlyBA.b, 0.6f));
        Inputs onlyAB(type);
        ab = Bordered(*onlyAB.flowAB);
        EXPECT_EQ(onlyAB.Run(0.4f, 3, true, false), Mix(*onlyAB.a, *Gathered(*onlyAB.b, *ab, 0.4f), 0.6f));
        // Mode 5 is the warped dissolve with scratch images of its own.
        for (bool withAB : {true, false}) {
            Inputs five(type);
            ImagePtr fab = Bordered(*five.flowAB), fba = Bordered(*five.flowBA);
            KXImage expected(W, H, 4, type, 0);
            KXWarpedDissolve(&expected, five.a.get(), withAB ? fab.get() : nullptr, 0.45f, five.b.get(), fba.get(),
                             nullptr, nullptr);
            EXPECT_EQ(five.Run(0.45f, 5, withAB, true), ImageBytes(expected)) << "flowAB " << withAB;
        }
    }
}

TEST(FlowDissolveInv, WarpedModeWorksInTheFramesFormat)
{
    // 3-channel frames: the working copies of mode 5 take their format, so the moving areas are
    // sharpened as in the warped dissolve.
    Inputs five(kKXPixelFloat, 3);
    ImagePtr fab = Bordered(*five.flowAB), fba = Bordered(*five.flowBA);
    KXImage expected(W, H, 3, kKXPixelFloat, 0);
    KXWarpedDissolve(&expected, five.a.get(), fab.get(), 0.5f, five.b.get(), fba.get(), nullptr, nullptr);
    const auto got = five.Run(0.5f, 5);
    EXPECT_EQ(got, ImageBytes(expected));
    EXPECT_NE(got, Mix(*Gathered(*five.a, *fba, 0.5f), *Gathered(*five.b, *fab, 0.5f), 0.5f));
}

TEST(FlowDissolveInv, UnwarpedSharpenedMixThroughOneMatte)
{
    // Identical frames have no motion: the mix is the frame itself.
    Inputs same(kKXPixelFloat, 3);
    KXCopyImage(same.b.get(), same.a.get());
    EXPECT_EQ(same.Run(0.5f, 6, false, false), ImageBytes(*same.a));
    // Frames that differ in one block are sharpened there only.
    Inputs block(kKXPixelFloat, 3);
    KXCopyImage(block.b.get(), block.a.get());
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 22; ++x)
            for (int c = 0; c < 3; ++c) SetComponentValue(*block.b, x, y, c, 1.0f - GetComponent(*block.a, x, y, c));
    block.Run(0.5f, 6, false, false);
    KXImage plain(W, H, 3, kKXPixelFloat, 0);
    KXCrossDissolve(&plain, block.a.get(), block.b.get(), 0.5f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(GetComponent(*block.out, x, y, c), GetComponent(plain, x, y, c)) << x << ", " << y;
    bool sharpened = false;
    for (int x = 10; x < 22; ++x) sharpened |= GetComponent(*block.out, x, 12, 0) != GetComponent(plain, x, 12, 0);
    EXPECT_TRUE(sharpened);
}

TEST(FlowDissolveInv, NearestFrameCopiesWhatTheOutputHolds)
{
    // A smaller output takes the frame's top-left corner; frames of another channel count are
    // not copied.
    Inputs in;
    KXImage small(10, 6, 4, kKXPixelU8, 0);
    KXFlowDissolveInv(&small, in.a.get(), nullptr, 0.9f, in.b.get(), nullptr, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(GetComponent(small, x, y, 1), GetComponent(*in.a, x, y, 1));
    KXImage three(W, H, 3, kKXPixelU8, 0);
    FillNoise(three, 2);
    const auto before = ImageBytes(three);
    KXFlowDissolveInv(&three, in.a.get(), nullptr, 0.9f, in.b.get(), nullptr, 0);
    EXPECT_EQ(ImageBytes(three), before);
}

}  // namespace flowdissolveinv_test
