#pragma once
// Small helpers of the pixel-operation tests: read and write one whole pixel.
#include <vector>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

inline std::vector<float> Pixel(const KXImage& img, int x, int y)
{
    std::vector<float> v;
    for (int c = 0; c < img.channels; ++c) v.push_back(GetComponent(img, x, y, c));
    return v;
}

inline void SetPixel(KXImage& img, int x, int y, const std::vector<float>& v)
{
    for (int c = 0; c < img.channels; ++c) SetComponentValue(img, x, y, c, v[c]);
}

inline void FillPixels(KXImage& img, const std::vector<float>& v)
{
    FillImage(img, [&](int, int, int c) { return v[c]; });
}
