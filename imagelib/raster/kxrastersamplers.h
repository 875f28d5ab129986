#pragma once
// Sample policies of the textured triangle kernels: how a covered pixel's interpolated
// attributes become a sample of the source. Values keep the source's units; nothing is rescaled.
//
//   Nearest<S, N>   the whole source pixel at the position truncated toward zero (attributes:
//                   source x, source y in pixels); Fetch gives the stored values, Address
//                   the pixel itself.
//   Bilinear<S, N>  the bilinear sample at the position (source x, source y in pixels): four
//                   channels in the weighted form, one to three in two steps (kxrastertap.h).
//   Mip<S, N>       the trilinear sample of the source's pyramid (u, v normalised, level of
//                   detail).
//   VertexColour<N> no sampling at all: the interpolated attributes are the pixel's N channels
//                   (the colours of the triangle's corners, in the source's units).
//
// Every policy has kAttributes, kFamily, a constructor from a SampleSource and
// Sample(attributes, out) giving N floats. S is the component type of the source (float,
// uint16_t, uint8_t) and N its channel count; pixels of N components lie side by side. Positions
// are held inside the source (kxrastertap.h): a source one pixel wide or high reads its single
// column or row.
//
// Extension point: a new sampling family adds a policy with the same members (and, for the
// Last write rule, a family of its own in kxwriterules.h).
#include <cstddef>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/raster/kxmipsample.h"
#include "imagelib/raster/kxrastertap.h"

namespace kxraster {

enum Family : int {
    kNearestFamily,
    kBilinearFamily,
    kMipFamily,
    kVertexFamily,
};

// What a kernel knows of its source; each policy reads its share.
struct SampleSource {
    const KXMipMap* mipMap;
    const KXImage* image;
    int lastColumn;      // of the image, as the caller states it
    int lastRow;
    ptrdiff_t rowStep;   // signed: image row y + 1 lies one step after image row y
};

template <class S, int N = 4>
class Nearest {
public:
    static constexpr int kAttributes = 2;
    static constexpr Family kFamily = kNearestFamily;
    explicit Nearest(const SampleSource& s) : image(*s.image) {}

    // The source pixel at the position: N components of type S.
    const uint8_t* Address(const float* a) const
    {
        const int c = NearestIndex(a[0], image.lastColumn);
        const int r = NearestIndex(a[1], image.lastRow);
        return image.Row(r) + (ptrdiff_t)c * image.bytesPerPixel;
    }
    void Fetch(const float* a, S* out) const
    {
        const uint8_t* p = Address(a);
        for (int k = 0; k < N; ++k) out[k] = LoadAs<S>(p, k);
    }
    void Sample(const float* a, float* out) const
    {
        S v[N];
        Fetch(a, v);
        for (int k = 0; k < N; ++k) out[k] = (float)v[k];
    }

private:
    const KXImage& image;
};

template <class S, int N = 4>
class Bilinear {
public:
    static constexpr int kAttributes = 2;
    static constexpr Family kFamily = kBilinearFamily;
    explicit Bilinear(const SampleSource& s)
        : image(*s.image), lastColumn(s.lastColumn), lastRow(s.lastRow), rowStep(s.rowStep)
    {
    }

    // Out is float, or double for a write rule that rounds the sample itself.
    template <class Out>
    void Sample(const float* a, Out* out) const
    {
        BilinearAt<S, N, Out>(image, lastColumn, lastRow, rowStep, a[0], a[1], out);
    }

private:
    const KXImage& image;
    int lastColumn;
    int lastRow;
    ptrdiff_t rowStep;
};

template <class S, int N = 4>
class Mip {
public:
    static constexpr int kAttributes = 3;
    static constexpr Family kFamily = kMipFamily;
    explicit Mip(const SampleSource& s) : mipMap(s.mipMap) {}

    void Sample(const float* a, float* out) const { MipSample<S, N>(out, mipMap, a[2], a[0], a[1]); }

private:
    const KXMipMap* mipMap;
};

template <int N = 4>
class VertexColour {
public:
    static constexpr int kAttributes = N;
    static constexpr Family kFamily = kVertexFamily;

    void Sample(const float* a, float* out) const
    {
        for (int k = 0; k < N; ++k) out[k] = a[k];
    }
};

}  // namespace kxraster
