#pragma once
// Frames and flows of the warped-dissolve tests.
#include <cmath>
#include <memory>
#include <vector>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

using ImagePtr = std::unique_ptr<KXImage>;

// A 2-channel float flow of (vx, vy) everywhere.
inline ImagePtr UniformFlow(int w, int h, float vx, float vy)
{
    ImagePtr f(new KXImage(w, h, 2, kKXPixelFloat, 0));
    FillImage(*f, [&](int, int, int c) { return c == 0 ? vx : vy; });
    return f;
}

// A smooth flow of a few pixels that varies over the frame.
inline ImagePtr SmoothFlow(int w, int h, float scale)
{
    ImagePtr f(new KXImage(w, h, 2, kKXPixelFloat, 0));
    FillImage(*f, [&](int x, int y, int c) {
        return scale * (float)(c == 0 ? std::sin(0.05 * x + 0.03 * y) : std::cos(0.04 * y - 0.02 * x));
    });
    return f;
}

// A smooth colour pattern in the type's range; alpha (channel 3) opaque.
inline ImagePtr Pattern(int w, int h, int channels, int type, int bottomUp = 0, float phase = 0)
{
    ImagePtr img(new KXImage(w, h, channels, type, bottomUp));
    const float full = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;
    FillImage(*img, [&](int x, int y, int c) {
        if (c == 3) return full;
        const double v = 0.5 + 0.45 * std::sin(0.7 * x + 0.45 * y + 1.3 * c + phase);
        return type == kKXPixelFloat ? (float)v : std::floor((float)(v * full));
    });
    return img;
}

inline ImagePtr CopyOf(const KXImage& src)
{
    ImagePtr img(new KXImage(src.width, src.height, src.channels, src.pixelType, src.bottomUp));
    KXCopyImage(img.get(), &src);
    return img;
}
