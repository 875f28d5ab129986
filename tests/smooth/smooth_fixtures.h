#pragma once
// Helpers of the outlier and neighbourhood filter tests: images made from a function, and the
// six one-pass filters as a table.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

using ImagePtr = std::unique_ptr<KXImage>;

inline ImagePtr MakeImage(int w, int h, int ch, int type, const std::function<float(int, int, int)>& f,
                          int bottomUp = 0)
{
    ImagePtr img(new KXImage(w, h, ch, type, bottomUp));
    FillImage(*img, f);
    return img;
}

// An image of the same layout (row order included) and contents.
inline ImagePtr Clone(const KXImage& src)
{
    ImagePtr img(new KXImage(src.width, src.height, src.channels, src.pixelType, src.bottomUp));
    img->maxValue = src.maxValue;
    FillImage(*img, [&](int x, int y, int c) { return GetComponent(src, x, y, c); });
    return img;
}

inline std::vector<float> PixelOf(const KXImage& img, int x, int y)
{
    std::vector<float> v;
    for (int c = 0; c < img.channels; ++c) v.push_back(GetComponent(img, x, y, c));
    return v;
}

using PassFn = void (KXImage::*)(float, KXImage*);
struct PassCase {
    const char* name;
    PassFn pass;
    bool colour;    // 4 channels of pixel type 0, 1 or 2; otherwise 1-channel float
    bool parallel;  // runs in row bands
};

inline const std::vector<PassCase>& AllPasses()
{
    static const std::vector<PassCase> passes = {
        {"RunDespeckleFloat", &KXImage::RunDespeckleFloat, false, true},
        {"RunDespeckleRGB", &KXImage::RunDespeckleRGB, true, true},
        {"QuadrantDespeckleFloat", &KXImage::QuadrantDespeckleFloat, false, true},
        {"QuadrantDespeckleRGB", &KXImage::QuadrantDespeckleRGB, true, true},
        {"QuadrantSmoothFloat", &KXImage::QuadrantSmoothFloat, false, false},
        {"PairStepSmoothFloat", &KXImage::PairStepSmoothFloat, false, false},
    };
    return passes;
}

// The pixel types a pass accepts.
inline std::vector<int> TypesOf(const PassCase& p)
{
    return p.colour ? std::vector<int>{kKXPixelU8, kKXPixelU16, kKXPixelFloat} : std::vector<int>{kKXPixelFloat};
}
