// The adaptive deinterlacing pipeline and its handle form.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/fields/kxadaptivedeinterlace.h"
#include "imagelib/smear/kxflowaccumblur.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace adaptivedeinterlace_test
{

using Bytes = std::vector<uint8_t>;

namespace
{

float FullOf(int type) { return type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f; }

// Interlaced content: opaque blocks whose odd rows are shifted by two pixels, so that the two
// fields disagree and every reconstruction differs from the frame.
void FillInterlaced(KXImage& img)
{
    const float full = FullOf(img.pixelType);
    FillImage(img, [&](int x, int y, int c) {
        if (c == 3) return full;
        const int shift = y % 2 ? 2 : 0;
        return ((x + shift) / 4 + y / 3 + c) % 2 ? full * 0.75f : full * 0.25f;
    });
}

// The images of one call, current interlaced and its neighbours equal to it.
struct Pipeline {
    explicit Pipeline(int type, int w = 48, int h = 40)
        : out(w, h, 4, type, 0),
          current(w, h, 4, type, 0),
          temp1(w, h, 4, type, 0),
          temp2(w, h, 4, type, 0),
          before(w, h, 4, type, 0),
          after(w, h, 4, type, 0),
          mask(w, h, 1, kKXPixelU8, 0)
    {
        FillInterlaced(current);
        KXCopyImage(&before, &current);
        KXCopyImage(&after, &current);
        FillNoise(out, 3);
        FillNoise(mask, 4);
    }
    // Two-frame mask against after (useAfter 1), matte mode 1, no clean-up passes.
    int Run(int kind, int method, int selector, int maskMode = 0, float sharpen = 0.0f, float t = 0.4f,
            QNIdleAndProgressClass* progress = nullptr)
    {
        return out.DeinterlaceAdaptive(&current, scratch1, scratch2, kind, method, selector, maskMode, 1, t, &before,
                                       &after, &mask, 0, 0, 0, 0, 0, 1, sharpen, progress);
    }
    KXImage out, current, temp1, temp2, before, after, mask;
    KXImage* scratch1 = &temp1;
    KXImage* scratch2 = &temp2;
};

// `destination` := `source` carried along the flow from `first` toward `second`, built from the
// public pieces the flow-compensated kinds are made of.
void CompensatedReference(KXImage& destination, KXImage& source, KXImage& first, KXImage& second)
{
    KXOpticalFlowUChar estimator(0, destination.width, destination.height, 1, 0, 0, 12);
    ASSERT_EQ(estimator.error, 0);
    estimator.CalculateFlow(nullptr, &first, &second, 1, 1, 0, nullptr, false);
    ASSERT_EQ(KXFlowAccumulateBlurByMode(&destination, &source, estimator.flowPyr[0], 1.0f, 1, nullptr, true), 0);
}

}  // namespace

TEST(DeinterlaceAdaptive, KindFourIsTheMeanOfBothReconstructions)
{
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        Pipeline p(type);
        ASSERT_EQ(p.Run(4, 2, 2), 0);
        KXImage a(48, 40, 4, type, 0), b(48, 40, 4, type, 0);
        a.Deinterlace(&p.current, 2, 2);
        b.Deinterlace(&p.current, 2, 3);
        KXBlend(&a, &b, 0.5f, 1);
        EXPECT_EQ(ImageBytes(p.out), ImageBytes(a));
        if (type != kKXPixelFloat) continue;
        // At x = 0 rows 37, 38, 39 hold 0.25, 0.25, 0.75 in channel 0. Row 38 is rebuilt by the
        // field-2 frame as 0.5 and kept by the field-3 frame; row 39, the last, is kept by the
        // field-2 frame and rebuilt by the field-3 frame from row 38 alone.
        EXPECT_EQ(GetComponent(p.current, 0, 37, 0), 0.25f);
        EXPECT_EQ(GetComponent(p.current, 0, 38, 0), 0.25f);
        EXPECT_EQ(GetComponent(p.current, 0, 39, 0), 0.75f);
        EXPECT_EQ(GetComponent(p.out, 0, 38, 0), 0.375f);
        EXPECT_EQ(GetComponent(p.out, 0, 39, 0), 0.5f);
    }
}

TEST(DeinterlaceAdaptive, FlowCompensatedKinds)
{
    struct Case {
        int kind, selector;
        int keep;        // the field the moved reconstruction keeps
        int target;      // the field the reconstruction it moves toward keeps
        bool intoAfter;  // the scratch frame that receives the other reconstruction
    };
    const Case cases[] = {
        {5, 2, 3, 2, true}, {5, 3, 2, 3, false}, {5, 1, 2, 3, false}, {6, 2, 3, 2, false}, {6, 3, 2, 3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " selector " << k.selector);
        Pipeline p(kKXPixelU8);
        ASSERT_EQ(p.Run(k.kind, 2, k.selector), 0);

        KXImage moved(48, 40, 4, kKXPixelU8, 0), target(48, 40, 4, kKXPixelU8, 0), expected(48, 40, 4, kKXPixelU8, 0);
        moved.Deinterlace(&p.current, 2, k.keep);
        target.Deinterlace(&p.current, 2, k.target);
        KXImage* scratch = k.intoAfter ? &p.after : &p.before;
        KXImage* untouched = k.intoAfter ? &p.before : &p.after;
        EXPECT_EQ(ImageBytes(*scratch), ImageBytes(k.kind == 5 ? target : moved));
        EXPECT_EQ(ImageBytes(*untouched), ImageBytes(p.current));

        KXImage source(48, 40, 4, kKXPixelU8, 0);
        KXCopyImage(&source, &moved);
        CompensatedReference(expected, source, moved, target);
        if (k.kind == 5) {
            KXBlendMP(&expected, &target, 0.5f);
        } else {
            expected.CopyFieldFrom(&p.current, k.selector);
            // The kept field's rows are current's exactly.
            for (int y = (k.selector == 2 ? 39 : 38); y >= 0; y -= 2)
                for (int x = 0; x < 48; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(GetComponent(p.out, x, y, c), GetComponent(p.current, x, y, c));
        }
        EXPECT_EQ(ImageBytes(p.out), ImageBytes(expected));
    }
}

TEST(DeinterlaceAdaptive, OtherKindsDeinterlaceOnce)
{
    // A 4-channel frame: one Deinterlace whatever the kind, red fill or not.
    for (int kind : {0, 3, 7})
        for (int selector : {2, 3}) {
            Pipeline p(kKXPixelU8);
            ASSERT_EQ(p.Run(kind, 3, selector), 0);
            KXImage expected(48, 40, 4, kKXPixelU8, 0);
            expected.Deinterlace(&p.current, 3, selector);
            EXPECT_EQ(ImageBytes(p.out), ImageBytes(expected)) << kind << " " << selector;
        }
    // A 3-channel frame is refused: selector 3 leaves the opaque red, selector 2 out as it was.
    KXImage out(8, 6, 4, kKXPixelU8, 0), current(8, 6, 3, kKXPixelU8, 0);
    FillNoise(out, 1);
    FillNoise(current, 2);
    const Bytes was = ImageBytes(out);
    EXPECT_EQ(out.DeinterlaceAdaptive(&current, nullptr, nullptr, 0, 2, 2, 0, 1, 0.4f, nullptr, nullptr, nullptr, 0, 0,
                                      0, 0, 0, 1, 0.0f, nullptr),
              0);
    EXPECT_EQ(ImageBytes(out), was);
    EXPECT_EQ(out.DeinterlaceAdaptive(&current, nullptr, nullptr, 0, 2, 3, 0, 1, 0.4f, nullptr, nullptr, nullptr, 0, 0,
                                      0, 0, 0, 1, 0.0f, nullptr),
              0);
    Bytes red;
    for (int i = 0; i < 8 * 6; ++i) red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(ImageBytes(out), red);
}

TEST(DeinterlaceAdaptive, Sharpening)
{
    // maskMode 0 and a mask that marks everything (t = 0 marks every pixel) sharpen alike.
    auto run = [](int type, int kind, int maskMode, float sharpen, bool withScratch = true) {
        Pipeline p(type);
        if (!withScratch) p.scratch1 = nullptr;
        EXPECT_EQ(p.Run(kind, 2, 2, maskMode, sharpen, 0.0f), 0);
        return ImageBytes(p.out);
    };
    for (int type : {kKXPixelU8, kKXPixelFloat}) {
        SCOPED_TRACE(type);
        const Bytes plain = run(type, 4, 0, 0.0f);
        EXPECT_EQ(run(type, 4, 0, 0.01f), plain);
        EXPECT_EQ(run(type, 4, 1, 0.01f), plain);
        if (type == kKXPixelFloat) {
            const Bytes sharp = run(type, 4, 0, 0.011f);
            EXPECT_NE(sharp, plain);
            EXPECT_EQ(run(type, 4, 1, 0.011f), sharp);
        }
        const Bytes sharp = run(type, 4, 0, 0.8f);
        EXPECT_NE(sharp, plain);
        EXPECT_EQ(run(type, 4, 1, 0.8f), sharp);
        // Without a first scratch image the output stays unsharpened rather than blurred.
        const Bytes once = run(type, 0, 0, 0.0f);
        EXPECT_EQ(run(type, 0, 0, 0.8f, false), once);
        EXPECT_EQ(run(type, 0, 1, 0.8f, false), once);
    }
    // The unsharp mask itself: (1 + s) out - s blur(out).
    Pipeline p(kKXPixelFloat);
    ASSERT_EQ(p.Run(4, 2, 2, 0, 0.5f), 0);
    Pipeline q(kKXPixelFloat);
    ASSERT_EQ(q.Run(4, 2, 2), 0);
    KXImage blurred(48, 40, 4, kKXPixelFloat, 0);
    KXCopyImage(&blurred, &q.out);
    blurred.BlurGaussian(3.0f, 0);
    KXBlend(&blurred, &q.out, -0.5f, 1);
    EXPECT_EQ(ImageBytes(p.out), ImageBytes(blurred));
}

TEST(DeinterlaceAdaptive, EmptyMaskShowsCurrent)
{
    // Neighbours equal to current: neither matte marks anything, so out is current whatever
    // kind and sharpening ran.
    for (int maskMode : {1, 2})
        for (int kind : {0, 4, 5, 6}) {
            Pipeline p(kKXPixelU8);
            ASSERT_EQ(p.Run(kind, 2, 2, maskMode, 0.5f), 0);
            EXPECT_EQ(ImageBytes(p.out), ImageBytes(p.current)) << maskMode << " " << kind;
        }
    // A marked block shows the deinterlaced pixels inside and current outside.
    Pipeline p(kKXPixelU8);
    for (int y = 8; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            for (int c = 0; c < 3; ++c) SetComponentValue(p.after, x, y, c, 0.0f);
    ASSERT_EQ(p.Run(4, 2, 2, 1, 0.0f, 0.4f), 0);
    Pipeline q(kKXPixelU8);
    ASSERT_EQ(q.Run(4, 2, 2), 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(GetComponent(p.out, 2, 2, c), GetComponent(p.current, 2, 2, c));
        EXPECT_EQ(GetComponent(p.out, 24, 20, c), GetComponent(q.out, 24, 20, c));
    }
}

TEST(DeinterlaceAdaptive, AbortAndAllocationFailuresFreeEverything)
{
    for (int kind : {4, 5, 6}) {
        SCOPED_TRACE(kind);
        // An abort at any report gives 6 and leaks nothing; the progress is reported often
        // enough that the loop reaches a run that completes.
        for (int at = 0;; at += at < 12 ? 1 : 7) {
            Pipeline p(kKXPixelU8, 24, 20);
            CountingProgress abort(at);
            CountingMemHooks hooks;
            const int r = p.Run(kind, 2, 2, 2, 0.5f, 0.4f, &abort);
            EXPECT_EQ(hooks.Outstanding(), 0) << at;
            if (r == 0) break;
            ASSERT_EQ(r, kKXErrAborted) << at;
        }
        for (int maskMode : {1, 2}) {
            Pipeline p(kKXPixelU8, 24, 20);
            const int runs = ForEachAllocationFailure(
                [&] {
                    FillInterlaced(p.before);
                    FillInterlaced(p.after);
                    return p.Run(kind, 2, 2, maskMode, 0.5f);
                },
                3000);
            EXPECT_GT(runs, 1);
        }
    }
}

TEST(DeinterlaceAdaptive, FailedMatteEndsThePipelineWithOutUntouched)
{
    // Matte mode 3 sums into a difference image of its own, and a single deinterlace allocates
    // nothing after it: a matte that fails cannot hide behind a later failure.
    for (int maskMode : {1, 2}) {
        SCOPED_TRACE(maskMode);
        Pipeline p(kKXPixelU8, 24, 20);
        const auto run = [&] {
            return p.out.DeinterlaceAdaptive(&p.current, &p.temp1, &p.temp2, 0, 2, 2, maskMode, 3, 0.4f, &p.before,
                                             &p.after, &p.mask, 0, 0, 0, 0, 0, 1, 0.0f, nullptr);
        };
        EXPECT_GT(ForEachAllocationFailure(run), 1);
        FillNoise(p.out, 5);
        const auto outBefore = ImageBytes(p.out);
        CountingMemHooks hooks(0);
        EXPECT_EQ(run(), kKXErrMemory);
        EXPECT_EQ(ImageBytes(p.out), outBefore);
    }
}

TEST(DeinterlaceAdaptive, SameWithOneAndEightCPUs)
{
    for (int type : {kKXPixelU8, kKXPixelFloat})
        for (int kind : {4, 6})
            ExpectSameWith1And8CPUs([&] {
                Pipeline p(type, 96, 136);
                FillImage(p.after, [&](int x, int y, int c) {
                    return c == 3 ? FullOf(type) : GetComponent(p.current, (x + 3) % 96, y, c);
                });
                EXPECT_EQ(p.Run(kind, 3, 2, 2, 0.5f), 0);
                Bytes bytes = ImageBytes(p.out);
                const Bytes mask = ImageBytes(p.mask);
                bytes.insert(bytes.end(), mask.begin(), mask.end());
                return bytes;
            });
}

TEST(DeinterlaceAdaptive, SmallImagesAndHandles)
{
    // Frames too small for a flow or an edge interpolation stay inside their images.
    for (int size : {1, 2, 3})
        for (int kind : {4, 5, 6}) {
            Pipeline p(kKXPixelFloat, size, size + 1);
            EXPECT_EQ(p.Run(kind, 4, 2, 2, 0.5f), 0) << size << " " << kind;
        }

    const int w = 16, h = 12;
    Pipeline p(kKXPixelFloat, w, h), q(kKXPixelFloat, w, h);
    QNImage hOut, hCur, hT1, hT2, hBefore, hAfter, hMask, none;
    auto wrap = [](QNImage& handle, KXImage& img) {
        handle.Allocate();
        if (img.channels == 4)
            handle.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
        else
            handle.SetImage1Channel(img.data, img.width, img.height, img.rowBytes, 1, img.pixelType);
    };
    wrap(hOut, p.out);
    wrap(hCur, p.current);
    wrap(hT1, p.temp1);
    wrap(hT2, p.temp2);
    wrap(hBefore, p.before);
    wrap(hAfter, p.after);
    wrap(hMask, p.mask);
    EXPECT_EQ(QNDeinterlaceAdaptive(&hOut, &hCur, &hT1, &hT2, 5, 2, 2, 2, 1, 0.4f, &hBefore, &hAfter, &hMask, 0, 0, 0,
                                    0, 0, 1, 0.5f, nullptr),
              0);
    ASSERT_EQ(q.Run(5, 2, 2, 2, 0.5f), 0);
    EXPECT_EQ(ImageBytes(p.out), ImageBytes(q.out));
    EXPECT_EQ(ImageBytes(p.after), ImageBytes(q.after));
    // No output image: nothing to do. An empty current handle passes no image: out stays red.
    EXPECT_EQ(QNDeinterlaceAdaptive(&none, &hCur, &hT1, &hT2, 0, 2, 3, 0, 1, 0.4f, nullptr, nullptr, nullptr, 0, 0, 0,
                                    0, 0, 1, 0.0f, nullptr),
              0);
    EXPECT_EQ(QNDeinterlaceAdaptive(&hOut, &none, &hT1, &hT2, 0, 2, 3, 0, 1, 0.4f, nullptr, nullptr, nullptr, 0, 0, 0,
                                    0, 0, 1, 0.0f, nullptr),
              0);
    EXPECT_EQ(GetComponent(p.out, 5, 5, 0), 1.0f);
    EXPECT_EQ(GetComponent(p.out, 5, 5, 1), 0.0f);
}

}  // namespace adaptivedeinterlace_test
