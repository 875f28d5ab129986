#pragma once
// Helpers of the selective filter tests: 3x3 windows, noise on a 0..1 or 0..255 scale, masks and
// the outer-ring check.
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/smooth/smooth_fixtures.h"
#include "tests/support/fixtures.h"

// A 1-channel float 3x3 window, values in raster order.
inline ImagePtr Window(const std::vector<float>& v)
{
    return MakeImage(3, 3, 1, kKXPixelFloat, [v](int x, int y, int) { return v[y * 3 + x]; });
}

// A 4-channel float 3x3 window of RGBA pixels in raster order.
inline ImagePtr ColourWindow(const std::vector<std::vector<float>>& px)
{
    return MakeImage(3, 3, 4, kKXPixelFloat, [px](int x, int y, int c) { return px[y * 3 + x][c]; });
}

// An 8-bit 1-channel mask of the given size from f(x, y).
inline ImagePtr MaskOf(int w, int h, const std::function<float(int, int)>& f)
{
    return MakeImage(w, h, 1, kKXPixelU8, [f](int x, int y, int) { return f(x, y); });
}

// A float image of noise scaled to 0..scale.
inline ImagePtr FloatNoise(int w, int h, int ch, uint32_t seed, float scale = 1.0f, int bottomUp = 0)
{
    ImagePtr img(new KXImage(w, h, ch, kKXPixelFloat, bottomUp));
    FillNoise(*img, seed);
    if (scale != 1.0f) FillImage(*img, [&](int x, int y, int c) { return GetComponent(*img, x, y, c) * scale; });
    return img;
}

// A scratch image of the image's layout.
inline ImagePtr ScratchFor(const KXImage& img)
{
    return ImagePtr(new KXImage(img.width, img.height, img.channels, img.pixelType, 0));
}

// The components of the outermost ring are those of `before`; some interior component differs.
inline void ExpectOnlyInteriorChanged(const KXImage& img, const KXImage& before, const char* what)
{
    bool changed = false;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                const float a = GetComponent(img, x, y, c), b = GetComponent(before, x, y, c);
                if (x == 0 || y == 0 || x == img.width - 1 || y == img.height - 1)
                    EXPECT_EQ(a, b) << what << " at " << x << "," << y << "," << c;
                else
                    changed |= a != b;
            }
    EXPECT_TRUE(changed) << what;
}
