#pragma once
// Row kernels of the backward warp: one per-pixel algorithm, a template over the destination
// type, channel count, border rule (with its matte mode) and sampler.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace kxwarp {

// One axis of a bilinear cell. `p` is never negative nor NaN here: targets that are not finite
// numbers are refused, the others pulled back inside first; the field's columns are read at pixel
// indices times a finite ratio.
inline void CellAxis(float p, int size, int* i, float* f)
{
    const KXCell<float> c = KXCellAt<KXCellTrusted, float>(p, size);
    *i = c.i0;
    *f = c.f;
}

// The field row of a destination row. Rows are scaled by the width ratio, so they can pass the
// field's last row by any amount (a tall, narrow source over a wide field takes them past 2^31,
// where no integer holds them): a row at or past the last one reads the last pair. Below it the
// cell is CellAxis's.
inline void FieldRowAxis(float p, int size, int* j, float* f)
{
    const KXCell<float> c = KXCellAt<KXCellClamped, float>(p, size);
    *j = c.i0;
    *f = c.f;
}

// Bilinear sample of an image at (X, Y) inside 0..w-1 by 0..h-1. Four channels use the
// four-weight form, fewer channels two linear steps; integer pixels are blended as raw values.
template <class T, int N>
inline void BilinearTap(const KXImage* img, float X, float Y, float* out)
{
    int i, j;
    float fx, fy;
    CellAxis(X, img->width, &i, &fx);
    CellAxis(Y, img->height, &j, &fy);
    const T* r0 = img->RowAs<T>(j) + (ptrdiff_t)i * N;
    const T* r1 = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(r0) + img->rowStep);
    if constexpr (N == 4) {
        const float w11 = fx * fy;
        const float w00 = (1.0f - fx) - fy + w11;
        const float w10 = fx - w11;
        const float w01 = fy - w11;
        for (int c = 0; c < N; ++c)
            out[c] = w00 * (float)r0[c] + w10 * (float)r0[N + c] + w01 * (float)r1[c] + w11 * (float)r1[N + c];
    } else {
        for (int c = 0; c < N; ++c) {
            const float top = (float)r0[c] + ((float)r0[N + c] - (float)r0[c]) * fx;
            const float bottom = (float)r1[c] + ((float)r1[N + c] - (float)r1[c]) * fx;
            out[c] = top + (bottom - top) * fy;
        }
    }
}

// The four-channel bilinear sample with the four channels side by side: lane by lane the same
// operations, in the same order, as BilinearTap.
template <class T, class Image = KXImage>
inline KXFloat4 BilinearTap4(const Image* img, float X, float Y)
{
    int i, j;
    float fx, fy;
    CellAxis(X, img->width, &i, &fx);
    CellAxis(Y, img->height, &j, &fy);
    const T* r0 = img->template RowAs<T>(j) + (ptrdiff_t)i * 4;
    const T* r1 = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(r0) + img->rowStep);
    const float w11 = fx * fy;
    const float w00 = (1.0f - fx) - fy + w11;
    const float w10 = fx - w11;
    const float w01 = fy - w11;
    KXFloat4 a0, a1, b0, b1;
    KXLoadPixelPair4<4>(r0, a0, a1);
    KXLoadPixelPair4<4>(r1, b0, b1);
    return KXSplat4(w00) * a0 + KXSplat4(w10) * a1 + KXSplat4(w01) * b0 + KXSplat4(w11) * b1;
}

// What a sample reads of the source image, copied out of it: a byte store into the destination
// may alias any field of the image, so a row loop would otherwise load them again for every
// pixel. Row y lies at row0 + y * rowStep, as KXImage::Row gives it.
struct SourceView {
    explicit SourceView(const KXImage* img)
        : row0(img->Row(0)), rowStep(img->rowStep), width(img->width), height(img->height)
    {
    }
    template <class T>
    const T* RowAs(int y) const
    {
        return reinterpret_cast<const T*>(row0 + (ptrdiff_t)y * rowStep);
    }
    const uint8_t* row0;
    ptrdiff_t rowStep;
    int width, height;
};

// Plain sampling of the source.
template <class T, int N>
struct PlainSampler {
    static constexpr bool kFour = N == 4;
    explicit PlainSampler(const WarpInverseArgs& a) : source(a.source), view(a.source) {}
    void Sample(float X, float Y, int, int, float* out) const { BilinearTap<T, N>(source, X, Y, out); }
    KXFloat4 Sample4(float X, float Y) const { return BilinearTap4<T>(&view, X, Y); }
    const KXImage* source;
    SourceView view;
};

// Storing one sample: float unchanged; integers plus 0.5, truncated, low bits kept. A faded
// sample is converted first, then scaled by its coverage and converted again.
template <class T>
inline T StoreComponent(float s)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return s;
    else if constexpr (sizeof(T) == 1)
        return KXLow8(KXTruncInt32(s + 0.5f));
    else
        return KXLow16(KXTruncInt32(s + 0.5f));
}
// StoreComponent on the four channels of a pixel at once. The truncation of the four lanes
// gives what KXTruncInt32 gives (the "integer indefinite" value for NaN and out-of-range), and
// the low 8 bits are kept.
template <class T>
inline void StorePixel4(T* out, KXFloat4 s)
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, uint8_t>) {
        const __m128i i = _mm_cvttps_epi32(_mm_add_ps(s.v, _mm_set1_ps(0.5f)));
        const __m128i low = _mm_and_si128(i, _mm_set1_epi32(0xFF));
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(low, low), _mm_setzero_si128());
        const int32_t bits = _mm_cvtsi128_si32(b);
        std::memcpy(out, &bits, 4);
        return;
    } else if constexpr (std::is_same_v<T, float>) {
        KXStore4(out, s);
        return;
    }
#endif
    float lanes[4];
    KXStore4(lanes, s);
    for (int c = 0; c < 4; ++c) out[c] = StoreComponent<T>(lanes[c]);
}

template <class T>
inline T StoreFaded(float s, float c)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return s * c;
    else
        return StoreComponent<T>((float)KXTruncInt32(s + 0.5f) * c);
}

// Moves a target toward the pixel's own position (x, y) along the segment joining them until it
// lies in the frame 0..wm1 by 0..hm1.
inline void PullBack(float x, float y, float wm1, float hm1, float* pX, float* pY)
{
    float X = *pX, Y = *pY;
    for (int guard = 0; guard < 16; ++guard) {
        if (X < 0.0f) {
            Y = y - (x / (x - X)) * (y - Y);
            X = 0.0f;
            continue;
        }
        if (X > wm1) {
            Y = y - ((x - wm1) / (x - X)) * (y - Y);
            X = wm1;
            continue;
        }
        if (Y < 0.0f) {
            X = x - (y / (y - Y)) * (x - X);
            Y = 0.0f;
            continue;
        }
        if (Y > hm1) {
            X = x - ((y - hm1) / (y - Y)) * (x - X);
            Y = hm1;
            continue;
        }
        break;
    }
    // Rounding can leave a hair outside; the sample must never leave the frame.
    *pX = X < 0.0f ? 0.0f : X > wm1 ? wm1 : X;
    *pY = Y < 0.0f ? 0.0f : Y > hm1 ? hm1 : Y;
}

// Border rule with the edge-clamp flag set: every target is pulled back; no matte byte is
// written (the entry has filled the matte).
struct ClampBorder {
    static constexpr bool kClamp = true;
    static constexpr bool kMatte = false;
};
// Border rule with the flag clear: outside gives 0, within one pixel fades by coverage.
template <bool Matte>
struct FadeBorder {
    static constexpr bool kClamp = false;
    static constexpr bool kMatte = Matte;
};

inline uint8_t MatteByte(float c)
{
    const float m = c * 255.0f + 0.5f;
    return m > 255.0f ? 255 : (uint8_t)KXTruncInt32(m);
}

// The row kernel family.
template <class T, int N, class Border, class Sampler>
void WarpInverseRows(const WarpInverseArgs& a, const Sampler& samplerArgument, int firstRow, int lastRow)
{
    const Sampler sampler = samplerArgument;  // a local copy, whose fields no store can alias
    const KXImage* src = a.source;
    const KXImage* field = a.field;
    const int W = src->width, H = src->height;
    const float wm1 = (float)(W - 1), hm1 = (float)(H - 1);
    const float fW = (float)W, fH = (float)H;
    const float s = (float)(field->width - 1) / wm1;
    const int fw = field->width, fh = field->height;
    float sample[N];
    for (int y = firstRow; y <= lastRow; ++y) {
        T* out = a.destination->RowAs<T>(y);
        uint8_t* matte = a.matte ? a.matte->Row(y) : nullptr;
        int j;
        float fy;
        FieldRowAxis((float)y * s, fh, &j, &fy);
        const float* f0 = field->RowAs<float>(j);
        const float* f1 = field->RowAs<float>(j + 1);
        for (int x = 0; x < W; ++x, out += N) {
            int i;
            float fx;
            CellAxis((float)x * s, fw, &i, &fx);
            float v[2];
            for (int c = 0; c < 2; ++c) {
                const float top = f0[2 * i + c] + (f0[2 * i + 2 + c] - f0[2 * i + c]) * fx;
                const float bottom = f1[2 * i + c] + (f1[2 * i + 2 + c] - f1[2 * i + c]) * fx;
                v[c] = top + (bottom - top) * fy;
            }
            float X = (float)x + v[0];
            float Y = (float)y + v[1];
            // A target that is not a finite number lies nowhere: transparent black.
            if (!std::isfinite(X) || !std::isfinite(Y)) {
                for (int c = 0; c < N; ++c) out[c] = 0;
                if (matte) matte[x] = 0;
                continue;
            }
            if constexpr (Border::kClamp) {
                PullBack((float)x, (float)y, wm1, hm1, &X, &Y);
                if constexpr (Sampler::kFour) {
                    StorePixel4(out, sampler.Sample4(X, Y));
                } else {
                    sampler.Sample(X, Y, x, y, sample);
                    for (int c = 0; c < N; ++c) out[c] = StoreComponent<T>(sample[c]);
                }
            } else {
                if (X <= -1.0f || X >= fW || Y <= -1.0f || Y >= fH) {
                    for (int c = 0; c < N; ++c) out[c] = 0;
                    if constexpr (Border::kMatte) matte[x] = 0;
                } else if (X < 0.0f || X > wm1 || Y < 0.0f || Y > hm1) {
                    const float cx = X < 0.0f ? X + 1.0f : X > wm1 ? fW - X : 1.0f;
                    const float cy = Y < 0.0f ? Y + 1.0f : Y > hm1 ? fH - Y : 1.0f;
                    const float cov = cx * cy;
                    PullBack((float)x, (float)y, wm1, hm1, &X, &Y);
                    sampler.Sample(X, Y, x, y, sample);
                    for (int c = 0; c < N; ++c) out[c] = StoreFaded<T>(sample[c], cov);
                    if constexpr (Border::kMatte) matte[x] = MatteByte(cov);
                } else {
                    if constexpr (Sampler::kFour) {
                        StorePixel4(out, sampler.Sample4(X, Y));
                    } else {
                        sampler.Sample(X, Y, x, y, sample);
                        for (int c = 0; c < N; ++c) out[c] = StoreComponent<T>(sample[c]);
                    }
                    if constexpr (Border::kMatte) matte[x] = 255;
                }
            }
        }
    }
}

}  // namespace kxwarp
