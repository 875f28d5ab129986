#pragma once
// Finite differences of one channel of a normals image that use only valid neighbours, validity
// being a non-zero channel 3 of a colour image read in its own pixel type.
#include <cstring>

#include "imagelib/core/kximage.h"

// One component of pixel (x, y), in the image's own component type T.
template <class T>
T KXReadComponent(const KXImage* image, int x, int y, int channel)
{
    T v;
    std::memcpy(&v, image->PixelAddress(x, y) + (ptrdiff_t)channel * (ptrdiff_t)sizeof(T), sizeof(T));
    return v;
}

// dx, dy := horizontal and vertical difference of `channel` of the normals at (x, y); xMax and
// yMax are the last column and row. Central differences (halved) between two valid neighbours,
// one-sided ones towards a single valid neighbour, 0 with none; the first column and row look
// only at index 1, the last only back. The validity of (x, y) itself is never read. V is the
// component type of `validity`.
template <class V>
void KXNormalGradient(float* dx, float* dy, int channel, const KXImage* normals, const KXImage* validity, int x,
                      int y, int xMax, int yMax)
{
    auto a = [&](int px, int py) { return KXReadComponent<float>(normals, px, py, channel); };
    auto valid = [&](int px, int py) { return KXReadComponent<V>(validity, px, py, 3) != (V)0; };
    // One axis: `at(i)` reads position i along it, `ok(i)` tells whether i is valid.
    auto diff = [](int i, int last, auto at, auto ok) -> float {
        if (i == 0) return ok(1) ? at(1) - at(0) : 0.0f;
        if (i + 1 > last) return ok(i - 1) ? at(i) - at(i - 1) : 0.0f;
        const bool before = ok(i - 1), after = ok(i + 1);
        if (before && after) return (at(i + 1) - at(i - 1)) * 0.5f;
        if (after) return at(i + 1) - at(i);
        if (before) return at(i) - at(i - 1);
        return 0.0f;
    };
    *dx = diff(x, xMax, [&](int i) { return a(i, y); }, [&](int i) { return valid(i, y); });
    *dy = diff(y, yMax, [&](int i) { return a(x, i); }, [&](int i) { return valid(x, i); });
}
