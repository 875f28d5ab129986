#pragma once
// Interlaced-looking RGBA content for the field benchmarks: a diagonal gradient whose columns
// are shifted by `lag` and whose odd rows by `oddShift` more, so that the fields disagree (and
// frames made with other lags differ from each other).
#include <cstdint>

#include "imagelib/core/kximage.h"

inline void FillCombed(KXImage& img, int lag, int oddShift)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const int shift = lag + ((y % 2) ? oddShift : 0);
                const int v = c == 3 ? 255 : ((x + shift + 2 * y + 40 * c) * 3) % 256;
                if (img.pixelType == kKXPixelU8)
                    img.RowAs<uint8_t>(y)[4 * x + c] = (uint8_t)v;
                else
                    img.RowAs<float>(y)[4 * x + c] = v / 255.0f;
            }
}
