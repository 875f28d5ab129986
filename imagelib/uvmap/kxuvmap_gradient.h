#pragma once
// The alpha-aware gradient of one channel of a 4-channel image (alpha last): each derivative
// from the two neighbours along its axis that lie inside the image and have a non-zero alpha.
#include <cstdint>

#include "imagelib/core/kximage.h"

// Derivatives along x and y of channel `channel` at (x, y), maxX and maxY the last column and
// row. Per axis: both neighbours count, half their difference; one counts, its one-sided
// difference with the pixel itself; none, 0. The pixel's own alpha plays no part; a float NaN
// alpha counts. U is the component type; the results are differences of raw values, so the
// typed forms of every image type are this template's instances.
template <class U>
void UVMapGradient(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY)
{
    *dxOut = 0.0f;
    *dyOut = 0.0f;
    auto at = [&](int i, int j) { return reinterpret_cast<const U*>(image->PixelAddress(i, j)); };
    auto derivative = [&](const U* before, const U* after, float own) {
        const bool b = before && before[3] != (U)0;
        const bool a = after && after[3] != (U)0;
        if (b && a) return ((float)after[channel] - (float)before[channel]) * 0.5f;
        if (a) return (float)after[channel] - own;
        if (b) return own - (float)before[channel];
        return 0.0f;
    };
    const float own = (float)at(x, y)[channel];
    *dxOut = derivative(x - 1 >= 0 ? at(x - 1, y) : nullptr, x + 1 <= maxX ? at(x + 1, y) : nullptr, own);
    *dyOut = derivative(y - 1 >= 0 ? at(x, y - 1) : nullptr, y + 1 <= maxY ? at(x, y + 1) : nullptr, own);
}

// The gradient of a float uv image: UVMapGradient<float>.
void UVMapGradient(float* dxOut, float* dyOut, int channel, const KXImage* uv, int x, int y, int maxX, int maxY);

// The typed forms over 8-bit, 16-bit and float images: UVMapGradient<uint8_t>, <uint16_t> and
// <float>, in steps of the image's own codes.
void UVMapGradientU8(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY);
void UVMapGradientU16(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY);
void UVMapGradientF32(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY);
