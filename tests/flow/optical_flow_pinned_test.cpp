// The optical flow's bytes, pinned as hashes: each way the engine and the library drive the
// estimator (reduction codes, smoothing modes, high-pass, sweeps on and off, edge enhancement,
// masks, guides, ranges, every input depth and channel count). Its arithmetic is fixed to the
// bit, so any restructuring for speed must reproduce it. Inputs use integer arithmetic only, so
// the native and 32-bit builds read the same values.
#include <gtest/gtest.h>

#include <functional>

#include "imagelib/flow/optical_flow.h"
#include "tests/support/fixtures.h"
#include "tests/support/lattice_noise.h"

namespace optical_flow_pinned_test
{

namespace {

// Smooth value noise on an 8-pixel lattice in 0..1.
float Noise(int x, int y, uint32_t seed) { return (float)LatticeNoise(x, y, seed, 12) / 4095.0f; }

// A frame: a square of its own texture moved by (dx, dy) over a background moved by (bx, 0).
void Frame(KXImage& img, int dx, int dy, int bx)
{
    const float white = img.maxValue;
    FillImage(img, [&](int x, int y, int c) {
        const bool in = x >= 30 + dx && x < 70 + dx && y >= 20 + dy && y < 56 + dy;
        if (c == 3) return white;
        const float v = in ? Noise(x - dx, y - dy, 40u + c) : Noise(x - bx, y, 1u + c);
        return img.pixelType == kKXPixelFloat ? v : (float)(int)(v * white);
    });
}

void Matte(KXImage& img, int dx, int dy)
{
    const float white = img.maxValue;
    FillImage(img, [&](int x, int y, int) {
        return x >= 30 + dx && x < 70 + dx && y >= 20 + dy && y < 56 + dy ? 0.0f : white;
    });
}

}  // namespace

TEST(OpticalFlowPinned, EveryWayOfDrivingTheEstimator)
{
    const int W = 132, H = 90;
    struct Case {
        const char* what;
        int type, channels, code, guides, masks, highPass, smoothing, skipSweeps;
        bool edge, video;
        float range;
        const char* hash;
    } cases[] = {
        {"8-bit RGBA, half size, as one layer", kKXPixelU8, 4, 1, 0, 0, 1, 1, 0, false, false, 0.7f, "f5f696010ec4fe3d"},
        {"float RGBA, full size, mode 2, edges", kKXPixelFloat, 4, 0, 0, 0, 1, 2, 0, true, false, 1.0f, "5d86fd1558d852ef"},
        {"16-bit RGB, quarter size, box, no sweeps", kKXPixelU16, 3, 2, 0, 0, 0, 0, 1, false, false, 0.5f, "a09d07b256a48b13"},
        {"8-bit RGBA, masks and guides", kKXPixelU8, 4, 1, 1, 1, 1, 1, 0, false, false, 0.7f, "c1ce6a890255245e"},
        {"float luma, eighth size", kKXPixelFloat, 1, 3, 0, 0, 1, 1, 0, false, false, 2.0f, "88a2dde322be97bc"},
        {"8-bit RGBA, video luma, guides", kKXPixelU8, 4, 0, 1, 0, 1, 1, 0, false, true, 0.3f, "ae8f4de66f11ebec"},
    };
    for (const Case& c : cases) {
        ExpectSameWith1And8CPUs([&] {
            KXImage a(W, H, c.channels, c.type, 0), b(W, H, c.channels, c.type, 0);
            Frame(a, 0, 0, 0);
            Frame(b, 5, 2, -3);
            KXOpticalFlowUChar f(0, W, H, c.code, c.guides, c.masks, 2);
            EXPECT_EQ(f.error, 0);
            KXImage out(f.width, f.height, 2, kKXPixelFloat, 0);
            f.SetRange(c.range);
            f.videoLuma = c.video;
            if (c.guides) {
                f.ClearGuides();
                f.AddGuide(40, 30, 45, 32, W - 1, H - 1);
                f.AddGuide(100, 70, 97, 70, W - 1, H - 1);
                f.AddStaticGuide(10, 80, W - 1, H - 1);
                f.FinishGuides();
            }
            if (c.masks) {
                KXImage ma(W, H, 1, c.type, 0), mb(W, H, 1, c.type, 0);
                Matte(ma, 0, 0);
                Matte(mb, 5, 2);
                f.LoadMask(&ma, 0);
                f.LoadMask(&mb, 1);
                f.LoadFrame(&a, &ma, &mb, 0, c.edge);
                f.LoadFrame(&b, &ma, &mb, 1, c.edge);
                f.Compute(&out, c.highPass, c.smoothing, c.skipSweeps, nullptr);
            } else {
                f.CalculateFlow(&out, &a, &b, c.highPass, c.smoothing, c.skipSweeps, nullptr, c.edge);
            }
            EXPECT_EQ(HashText(HashBytes(ImageBytes(out))), c.hash) << c.what;
            return ImageBytes(out);
        });
    }
}

}  // namespace optical_flow_pinned_test
