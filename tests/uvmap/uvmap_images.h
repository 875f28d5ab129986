#pragma once
// Image builders of the uv lookup tests.
#include <functional>
#include <memory>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

using ImagePtr = std::unique_ptr<KXImage>;
using Fill = std::function<float(int x, int y, int c)>;

inline ImagePtr Image(int w, int h, int ch, int type, const Fill& f, int bottomUp = 0)
{
    ImagePtr img(new KXImage(w, h, ch, type, bottomUp));
    FillImage(*img, f);
    return img;
}

// A float uv image whose every pixel holds (u, v, 0, coverage); f gets {u, v, coverage} preset
// to {0, 0, 1}.
inline ImagePtr FloatUV(int w, int h, const std::function<void(int x, int y, float* uvc)>& f, int bottomUp = 0)
{
    return Image(
        w, h, 4, kKXPixelFloat,
        [&](int x, int y, int c) {
            float p[3] = {0.0f, 0.0f, 1.0f};
            f(x, y, p);
            return c == 0 ? p[0] : c == 1 ? p[1] : c == 2 ? 0.0f : p[2];
        },
        bottomUp);
}
