/*
 * Checks hole filling at two levels: KXImage::FillHoles, which fills an image in place where a
 * mask is nonzero, and KXSingleChannelFill, the pyramid that handles one channel. The latter has
 * an order of use: construct it for a size, load a channel with its mask or collect samples, call
 * Fill with a mode, then read the result image. Known pixels must come back exactly, and filled
 * ones must stay within bounds set by the known values. Failure tests use memory hooks and
 * progress objects to force an error at a chosen allocation or poll and expect it as a KXErr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/flow/kxholefill.h"
#include "imagelib/flow/kxsinglechannelfill.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace fill_test
{

namespace {

// Builds a one-channel mask in which nonzero means missing. The hole values 0.5 and 7 are far from
// full scale, so the tests also show that any such value marks a hole. The caller owns the mask
// and must keep it until the fill returns.
std::unique_ptr<KXImage> Mask(int w, int h, int type, const std::function<bool(int, int)>& missing)
{
    auto m = std::make_unique<KXImage>(w, h, 1, type, 0);
    FillImage(*m, [&](int x, int y, int) { return missing(x, y) ? (type == kKXPixelFloat ? 0.5f : 7.0f) : 0.0f; });
    return m;
}

// Marks every fifth pixel of a row, shifted from row to row; (0, 0) and (1, 1) are holes, and the
// left and right neighbours of a hole are known.
bool Scattered(int x, int y) { return (x * 7 + y * 13) % 5 == 0; }

const int kTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

}  // namespace

TEST(FillPyramid, LevelSizes)
{
    // Sides are halved and rounded down but kept at 2 or more, and the top is the first level from
    // 1 on where both sides are 2. Even 1x1 and 2x2 images therefore get a level 1.
    struct Case {
        int w, h, top, topW, topH;
    } cases[] = {{640, 480, 8, 2, 2}, {100, 3, 6, 2, 2}, {1, 1, 1, 2, 2}, {5, 5, 1, 2, 2}, {2, 2, 1, 2, 2}};
    for (const Case& c : cases) {
        KXSingleChannelFill fill(c.w, c.h);
        EXPECT_EQ(fill.topLevel, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(fill.levels, c.top + 1);
        EXPECT_EQ(fill.result[c.top]->width, 2);
        EXPECT_EQ(fill.result[c.top]->height, 2);
        // The result array has one more image above the top level, at index levels, also 2 wide.
        EXPECT_EQ(fill.result[c.top + 1]->width, 2);
        EXPECT_EQ(fill.value[0]->width, c.w);
        EXPECT_EQ(fill.value[0]->height, c.h);
    }
    KXSingleChannelFill fill(640, 480);
    // 640 / 128 = 5 and 480 / 128 = 3.75, which becomes 3; one level lower the sides are 10 and 7.
    EXPECT_EQ(fill.value[7]->width, 5);
    EXPECT_EQ(fill.value[7]->height, 3);
    EXPECT_EQ(fill.value[6]->width, 10);
    EXPECT_EQ(fill.value[6]->height, 7);
}

TEST(FillHoles, ZeroMaskChangesNothingBitForBit)
{
    for (int type : kTypes) {
        PaddedImage img(13, 9, 4, type, 1, 4);
        FillNoise(*img.image, 11);
        // Negative zero equals zero as a number, so only the byte comparison below can tell
        // whether the fill rewrote this pixel.
        if (type == kKXPixelFloat) SetComponentValue(*img.image, 2, 2, 1, -0.0f);
        auto before = ImageBytes(*img.image);
        auto mask = Mask(13, 9, type, [](int, int) { return false; });
        img.image->FillHoles(mask.get(), nullptr);
        EXPECT_TRUE(ImageBytes(*img.image) == before) << "type " << type;
        EXPECT_TRUE(img.PaddingIntact());
    }
}

TEST(FillHoles, AllMissingGivesZero)
{
    for (int type : kTypes) {
        KXImage img(9, 7, 2, type, 0);
        FillNoise(img, 3);
        auto mask = Mask(9, 7, kKXPixelU8, [](int, int) { return true; });
        img.FillHoles(mask.get(), nullptr);
        // With nothing known there is no value to spread, and the noise in the holes must not
        // survive, so each byte becomes 0.
        for (uint8_t b : ImageBytes(img)) ASSERT_EQ(b, 0) << "type " << type;
    }
}

TEST(FillHoles, ConstantSurroundingsFillExactly)
{
    // Every weighted mean of one known value is that value.
    KXImage img(24, 17, 3, kKXPixelU8, 0);
    // Holes start at 3, far from the known 90 to 92, so a hole value leaking into the mean would
    // show up as a wrong result.
    FillImage(img, [](int x, int y, int c) { return Scattered(x, y) ? 3.0f : 90.0f + c; });
    auto mask = Mask(24, 17, kKXPixelU16, Scattered);
    img.FillHoles(mask.get(), nullptr);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(GetComponent(img, x, y, c), 90.0f + c) << x << "," << y;
}

TEST(FillHoles, KnownPixelsExactAndHolesWithinKnownRange)
{
    for (int type : kTypes) {
        const float top = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
        KXImage img(31, 23, 1, type, 1);
        // Known values lie in [0.3, 0.8] of the range; holes hold a value far outside it.
        FillImage(img, [&](int x, int y, int) {
            if (x >= 10 && x < 20 && y >= 5 && y < 16) return top;
            return std::floor(top * (0.3f + 0.5f * (float)((x * 3 + y * 5) % 11) / 10.0f));
        });
        auto before = ImageBytes(img);
        KXImage copy(31, 23, 1, type, 1);
        // Both images are built with the same arguments, so the raw bytes have the same layout;
        // before serves only for the byte count.
        std::memcpy(copy.data, img.data, before.size());
        auto mask = Mask(31, 23, kKXPixelFloat, [](int x, int y) { return x >= 10 && x < 20 && y >= 5 && y < 16; });
        img.FillHoles(mask.get(), nullptr);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 31; ++x) {
                float v = GetComponent(img, x, y, 0);
                // For 8 bits the known values run from floor(76.5) = 76 to 204 and the holes start
                // at 255. A filled hole must lie between 76 * 0.9 = 68.4 and 204.
                if (x >= 10 && x < 20 && y >= 5 && y < 16) {
                    ASSERT_GE(v, 0.0f);
                    ASSERT_LE(v, std::floor(top * 0.8f) + (type == kKXPixelFloat ? 1e-6f : 0.0f));
                    ASSERT_GE(v, std::floor(top * 0.3f) * 0.9f) << "a small hole fills from its border";
                } else {
                    ASSERT_EQ(v, GetComponent(copy, x, y, 0));
                }
            }
    }
}

TEST(FillHoles, TinyImages)
{
    for (int w = 1; w <= 5; ++w)
        for (int h = 1; h <= 5; ++h) {
            KXImage img(w, h, 1, kKXPixelFloat, 0);
            FillImage(img, [](int, int, int) { return -3.0f; });
            // Pixel (0, 0) is the only known one. The holes start at -3, so a hole that is skipped
            // fails the lower bound of 0 below.
            SetComponentValue(img, 0, 0, 0, 77.0f);
            auto mask = Mask(w, h, kKXPixelU8, [](int x, int y) { return x != 0 || y != 0; });
            img.FillHoles(mask.get(), nullptr);
            EXPECT_EQ(GetComponent(img, 0, 0, 0), 77.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float v = GetComponent(img, x, y, 0);
                    ASSERT_TRUE(v >= 0.0f && v <= 77.0f) << w << "x" << h << " at " << x << "," << y << ": " << v;
                }
        }
}

TEST(FillHoles, MaskOfAnotherSizeOrMissingLeavesImage)
{
    KXImage img(8, 6, 2, kKXPixelU16, 0);
    FillNoise(img, 5);
    auto before = ImageBytes(img);
    // One mask is a column too wide, the other a row too short. These and the null mask must be
    // ignored without an error.
    auto wide = Mask(9, 6, kKXPixelU8, [](int, int) { return true; });
    auto tall = Mask(8, 5, kKXPixelU8, [](int, int) { return true; });
    img.FillHoles(wide.get(), nullptr);
    img.FillHoles(tall.get(), nullptr);
    img.FillHoles(nullptr, nullptr);
    EXPECT_TRUE(ImageBytes(img) == before);
}

TEST(FillHoles, SameWith1And8CPUs)
{
    ExpectSameWith1And8CPUs([] {
        KXImage img(40, 130, 2, kKXPixelFloat, 0);
        FillNoise(img, 9);
        // Holes are blocks of 6 x 9 pixels running in diagonal bands, and the 130 rows give the
        // eight CPUs something to share.
        auto mask = Mask(40, 130, kKXPixelU8, [](int x, int y) { return (x / 6 + y / 9) % 3 == 0; });
        img.FillHoles(mask.get(), nullptr);
        return ImageBytes(img);
    });
}

TEST(FillHoles, AllocationFailureStaysOutOfMemoryAndLeaksNothing)
{
    KXImage img(20, 18, 2, kKXPixelU8, 0);
    auto mask = Mask(20, 18, kKXPixelU8, Scattered);
    for (int n = 0; n < 400; ++n) {
        // Lets n allocations succeed before one fails, so the loop reaches each allocation of the
        // fill in turn.
        CountingMemHooks hooks(n);
        int code = -1;
        try {
            img.FillHoles(mask.get(), nullptr);
        } catch (KXErr e) {
            code = e;
        }
        ASSERT_EQ(hooks.Outstanding(), 0) << "allocation " << n;
        // A run without a failure has passed the last allocation and ends the loop. This has to
        // come before the check of code, which is still -1 after a successful fill.
        if (hooks.Failures() == 0) break;
        ASSERT_EQ(code, kKXErrMemory) << "allocation " << n;
    }
}

TEST(FillModes, EveryModeRestoresKnownPixelsAndStaysInRange)
{
    for (int mode = 0; mode <= 2; ++mode) {
        KXImage img(27, 19, 1, kKXPixelFloat, 0);
        FillImage(img, [](int x, int y, int) { return 10.0f + (float)((x + 2 * y) % 7); });
        // Adds a band of missing columns, 9 to 14, to the scattered holes, so some holes have no
        // known pixel next to them.
        auto mask = Mask(27, 19, kKXPixelU8, [](int x, int y) { return Scattered(x, y) || (x > 8 && x < 15); });
        KXSingleChannelFill fill(27, 19);
        // LoadChannel has to come before Fill, as it supplies both the values and the mask of the
        // channel to work on.
        fill.LoadChannel(&img, 0, mask.get());
        fill.Fill(nullptr, mode);
        const KXImage* r = fill.GetResultImage();
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 27; ++x) {
                float v = r->RowAs<float>(y)[x];
                if (Scattered(x, y) || (x > 8 && x < 15)) {
                    // Known values lie between 10 and 16; the upper bound leaves a little room for
                    // float rounding, while known pixels below must match exactly.
                    ASSERT_TRUE(v >= 0.0f && v <= 16.0001f) << "mode " << mode << " at " << x << "," << y << ": " << v;
                } else {
                    ASSERT_EQ(v, GetComponent(img, x, y, 0)) << "mode " << mode;
                }
            }
        // The iteration count after Fill is 1, 5 and 2 for modes 0, 1 and 2.
        EXPECT_EQ(fill.iterations, mode == 0 ? 1 : mode == 1 ? 5 : 2);
    }
}

TEST(FillModes, AbortArrivesAsAbortAndFailedAllocationAsMemory)
{
    KXImage img(16, 16, 1, kKXPixelU8, 0);
    FillNoise(img, 2);
    auto mask = Mask(16, 16, kKXPixelU8, Scattered);
    for (int mode = 0; mode <= 2; ++mode) {
        QNIdleAndProgressClass progress;
        // The interrupt is set before Fill starts, so each mode has to poll at least once to end
        // with the abort code.
        progress.SetInterrupted(true);
        KXSingleChannelFill fill(16, 16);
        fill.LoadChannel(&img, 0, mask.get());
        int code = -1;
        try {
            fill.Fill(&progress, mode);
        } catch (KXErr e) {
            code = e;
        }
        EXPECT_EQ(code, kKXErrAborted) << "mode " << mode;
    }
    // Mode 2 allocates a scratch level inside its loop.
    KXSingleChannelFill fill(16, 16);
    fill.LoadChannel(&img, 0, mask.get());
    // Installed after construction and loading, so the first allocation that fails is one made
    // inside Fill.
    CountingMemHooks hooks(0);
    int code = -1;
    try {
        fill.Fill(nullptr, 2);
    } catch (KXErr e) {
        code = e;
    }
    EXPECT_EQ(code, kKXErrMemory);
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(FillModes, ConstructionFailureWithoutThrowStoresError)
{
    // Three allocations succeed and the fourth fails, in the middle of building the pyramid. This
    // constructor stores the code in error instead of throwing, and with result null and
    // GetValueImage returning null, a caller must look at error before using the object.
    CountingMemHooks hooks(3);
    KXSingleChannelFill fill(0, 30, 20);
    EXPECT_EQ(fill.error, kKXErrMemory);
    EXPECT_EQ(fill.result, nullptr);
    EXPECT_EQ(fill.GetValueImage(), nullptr);
}

TEST(FillSamples, AddPinFinishAndFill)
{
    KXSingleChannelFill fill(11, 6);
    // The order matters: clear, add and pin, finish, and only then fill.
    fill.ClearSamples();
    // Positions in a 0..1 range map to pixel int(10 x + 0.5), int(5 y + 0.5).
    fill.AddSample(0.5f, 0.2f, 10.0f, 1.0f, 1.0f);
    // Lands on the same pixel as the sample before: 5.7 and 5.5 both become 5, 1.55 and 1.5 both
    // become 1.
    fill.AddSample(0.52f, 0.21f, 30.0f, 1.0f, 1.0f);
    // Takes no value: pixel (0, 5) ends up as a known 0 with weight 1.
    fill.PinSample(0.0f, 1.0f, 1.0f, 1.0f);
    fill.AddSample(1.2f, 0.5f, 99.0f, 1.0f, 1.0f);   // outside: ignored
    fill.AddSample(0.5f, -0.3f, 99.0f, 1.0f, 1.0f);  // outside: ignored
    fill.FinishSamples();
    const KXImage* v = fill.GetValueImage();
    const KXImage* w = fill.GetWeightImage();
    // Finishing turns the two samples into their mean, (10 + 30) / 2 = 20, with weight 1 rather
    // than 2.
    EXPECT_EQ(v->RowAs<float>(1)[5], 20.0f);
    EXPECT_EQ(w->RowAs<float>(1)[5], 1.0f);
    EXPECT_EQ(v->RowAs<float>(5)[0], 0.0f);
    EXPECT_EQ(w->RowAs<float>(5)[0], 1.0f);
    float weightSum = 0.0f;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) weightSum += w->RowAs<float>(y)[x];
    // Only the averaged pixel and the pinned one carry weight, which also shows that the two
    // samples outside the range were dropped.
    EXPECT_EQ(weightSum, 2.0f);
    fill.Fill(nullptr, 0);
    EXPECT_EQ(fill.GetResultImage()->RowAs<float>(1)[5], 20.0f);
    EXPECT_EQ(fill.GetResultImage()->RowAs<float>(5)[0], 0.0f);
}

// A workspace kept from fill to fill (as an engine keeps it) gives the bytes of a fill of its
// own, whatever size, channel count and depth came before; allocation failures leak nothing.
TEST(FillHoles, KeptWorkspaceGivesTheBytesOfAFreshFill)
{
    // The order of the cases is part of the test: the same size twice, then changes of size,
    // channels and type, a much smaller image, back to the first, and last a larger one.
    struct Case {
        int w, h, channels, type;
    } cases[] = {{40, 30, 4, kKXPixelU8}, {40, 30, 4, kKXPixelU8}, {41, 29, 2, kKXPixelFloat},
                 {7, 5, 3, kKXPixelU16},  {40, 30, 4, kKXPixelU8}, {90, 70, 1, kKXPixelFloat}};
    KXHoleFill workspace;
    for (const Case& c : cases) {
        KXImage kept(c.w, c.h, c.channels, c.type, 0), fresh(c.w, c.h, c.channels, c.type, 0);
        // Both images use the same seed, so a difference after the fills can come only from the
        // kept workspace.
        FillNoise(kept, (uint32_t)(c.w + c.channels));
        FillNoise(fresh, (uint32_t)(c.w + c.channels));
        auto mask = Mask(c.w, c.h, kKXPixelU8, Scattered);
        kept.FillHoles(mask.get(), nullptr, &workspace);
        fresh.FillHoles(mask.get(), nullptr);
        EXPECT_EQ(ImageBytes(kept), ImageBytes(fresh)) << c.w << "x" << c.h << "x" << c.channels;
    }
    workspace.Free();
    ForEachAllocationFailure([&] {
        KXHoleFill ws;
        KXImage img(20, 18, 4, kKXPixelU8, 0);
        auto mask = Mask(20, 18, kKXPixelU8, Scattered);
        img.FillHoles(mask.get(), nullptr, &ws);
        // The second fill meets a workspace that is already set up, so failures are also tried on
        // the path that reuses it.
        img.FillHoles(mask.get(), nullptr, &ws);
    });
}

TEST(FillHoles, PolledFillGivesTheSameBytesAndStopsOnAbort)
{
    ExpectSameWith1And8CPUs([] {
        KXImage plain(120, 130, 2, kKXPixelU16, 0), polled(120, 130, 2, kKXPixelU16, 0);
        FillNoise(plain, 19);
        // Has to run before either fill, so that both start from the same noise.
        KXImage::CopyRegion(&polled, 0, 0, &plain, 0, 0, 120, 130);
        auto mask = Mask(120, 130, kKXPixelU8, [](int x, int y) { return (x / 7 + y / 5) % 3 == 0; });
        CountingProgress progress;
        plain.FillHoles(mask.get(), nullptr);
        polled.FillHoles(mask.get(), &progress);
        EXPECT_GT(progress.calls, 2 * 2);  // at least after loading and after writing each channel
        EXPECT_EQ(ImageBytes(polled), ImageBytes(plain));
        return ImageBytes(polled);
    });
    for (int abortAt : {0, 1, 5}) {
        // Declared before the image and the mask, so it is destroyed after them and still sees
        // their memory being freed.
        CountingMemHooks hooks;
        KXImage img(120, 130, 2, kKXPixelFloat, 0);
        FillNoise(img, 20);
        auto mask = Mask(120, 130, kKXPixelU8, Scattered);
        CountingProgress aborting(abortAt);
        EXPECT_THROW(img.FillHoles(mask.get(), &aborting), KXErr) << abortAt;
    }
}

// The long passes poll inside: on one CPU the fill of level 0, and the marking of the level-1
// pixels it reads, each poll at least every eight rows of level 0, so an abort asked for at any
// of those polls stops the fill there, with everything freed.
TEST(FillHoles, LongPassesPollEveryFewRows)
{
    // With one CPU the polls come in a fixed order, so the count of the first run can be used to
    // choose where later runs abort.
    ScopedCPUs one(1);
    KXImage img(16, 400, 4, kKXPixelU8, 0);
    FillNoise(img, 21);
    auto mask = Mask(16, 400, kKXPixelU8, Scattered);
    CountingProgress progress;
    img.FillHoles(mask.get(), &progress);
    // Two passes over 400 rows with a poll at least every eight rows make 2 * 50 = 100 polls.
    EXPECT_GE(progress.calls, 2 * 400 / 8);
    // Poll numbers count from 0, so calls - 2 is the last but one; the aborts fall a third of the
    // way in, halfway, and near the end.
    for (int abortAt : {progress.calls / 3, progress.calls / 2, progress.calls - 2}) {
        // Created before the hooks, so its own pixels do not count as outstanding memory below.
        KXImage again(16, 400, 4, kKXPixelU8, 0);
        CountingMemHooks hooks;
        CountingProgress aborting(abortAt);
        EXPECT_THROW(again.FillHoles(mask.get(), &aborting), KXErr) << abortAt;
        EXPECT_EQ(aborting.calls, abortAt + 1) << "stopped at the poll that aborted";
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
}

}  // namespace fill_test
