#pragma once
// The smear kernel: one algorithm, instantiated for every key by small policies, so the loop over
// the samples of a path tests no mode.
//
// Per destination pixel (x, y) with length L (clamped into [0, maximum length]): h = L, or L / 2
// for centred members; n = trunc(h + 1); weights w[0..n-1] by the profile and w[n] = h - trunc(h).
// Sample 0 is the pixel itself; sample i of a side is the i-th point of the path, which starts
// at the pixel plus (or, backward, minus) the pixel's own vector and ends at the first point
// outside the destination or after n samples. The pixel becomes sum(w_i s_i) / sum(w_i).
// Only the paths differ in how they find their next point.
#include <cmath>
#include <cstddef>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/smear/kxsmear.h"

// ---- weight profiles ----
struct KXSmearBox {
    static float Weight(ptrdiff_t, ptrdiff_t) { return 1.0f; }
};
struct KXSmearRamp {
    static float Weight(ptrdiff_t i, ptrdiff_t n) { return (float)(n - i); }
};

// ---- directions ----
struct KXSmearOneSided {
    static float Half(float length) { return length; }
    static constexpr bool kBackward = false;
};
struct KXSmearCentred {
    static float Half(float length) { return 0.5f * length; }
    static constexpr bool kBackward = true;
};

namespace kxsmear
{

// Logical rows of an image through its signed row step.
struct View {
    explicit View(const KXImage* img)
        : base(img->Row(0)), step(img->rowStep), bpp(img->bytesPerPixel), lastX(img->width - 1), lastY(img->height - 1)
    {
    }
    const uint8_t* Row(int y) const { return base + (ptrdiff_t)y * step; }
    const uint8_t* base;
    ptrdiff_t step;
    ptrdiff_t bpp;
    int lastX, lastY;
};

// The bilinear cell of a point that lies within [0, last]: its upper-left pixel and fractions.
// On the last column (row) the cell is the last two, with fraction 1; an image one pixel wide
// (high) uses its only column (row), its neighbour offset 0.
struct Cell {
    int xi, yi;
    float fx, fy;
    bool right, down;  // a neighbour column (row) exists
};
inline Cell CellAt(float px, float py, int lastX, int lastY)
{
    Cell c{(int)px, (int)py, 0.0f, 0.0f, lastX > 0, lastY > 0};
    c.fx = px - (float)c.xi;
    c.fy = py - (float)c.yi;
    if (c.xi >= lastX) {
        c.xi = c.right ? lastX - 1 : 0;
        c.fx = c.right ? 1.0f : 0.0f;
    }
    if (c.yi >= lastY) {
        c.yi = c.down ? lastY - 1 : 0;
        c.fy = c.down ? 1.0f : 0.0f;
    }
    return c;
}

}  // namespace kxsmear

// ---- sampling: of the source, and of the field in the traced paths ----
struct KXSmearNearest {
    // sum[c] += w x the source pixel at (trunc px, trunc py); the point is inside.
    template <class T>
    static void AddSample(const kxsmear::View& src, float px, float py, float w, float* sum)
    {
        const T* p = reinterpret_cast<const T*>(src.Row((int)py) + (ptrdiff_t)(int)px * src.bpp);
        for (int c = 0; c < 4; ++c) sum[c] += w * (float)p[c];
    }
    static void FieldAt(const kxsmear::View& field, float px, float py, float* u)
    {
        const float* v = reinterpret_cast<const float*>(field.Row((int)py)) + 2 * (ptrdiff_t)(int)px;
        u[0] = v[0];
        u[1] = v[1];
    }
};

struct KXSmearBilinear {
    template <class T>
    static void AddSample(const kxsmear::View& src, float px, float py, float w, float* sum)
    {
        const kxsmear::Cell k = kxsmear::CellAt(px, py, src.lastX, src.lastY);
        const T* p0 = reinterpret_cast<const T*>(src.Row(k.yi) + (ptrdiff_t)k.xi * src.bpp);
        const T* p1 = k.down ? reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p0) + src.step) : p0;
        const int r = k.right ? 4 : 0;
        const float a = (1.0f - k.fx) * (1.0f - k.fy), b = k.fx * (1.0f - k.fy);
        const float c = (1.0f - k.fx) * k.fy, d = k.fx * k.fy;
        for (int i = 0; i < 4; ++i) {
            const float s = a * (float)p0[i] + b * (float)p0[r + i] + c * (float)p1[i] + d * (float)p1[r + i];
            sum[i] += w * s;
        }
    }
    static void FieldAt(const kxsmear::View& field, float px, float py, float* u)
    {
        const kxsmear::Cell k = kxsmear::CellAt(px, py, field.lastX, field.lastY);
        const float* v0 = reinterpret_cast<const float*>(field.Row(k.yi)) + 2 * (ptrdiff_t)k.xi;
        const float* v1 = k.down ? reinterpret_cast<const float*>(field.Row(k.yi + 1)) + 2 * (ptrdiff_t)k.xi : v0;
        const int r = k.right ? 2 : 0;
        for (int i = 0; i < 2; ++i) {
            const float top = v0[i] + k.fx * (v0[r + i] - v0[i]);
            const float bottom = v1[i] + k.fx * (v1[r + i] - v1[i]);
            u[i] = top + k.fy * (bottom - top);
        }
    }
};

// ---- paths: where the walk of one side goes next ----
// The straight path: every step is the pixel's own vector.
struct KXSmearStraight {
    void Start(int x, int y, float vx, float vy, float sign)
    {
        sx = sign * vx;
        sy = sign * vy;
        px = (float)x + sx;
        py = (float)y + sy;
    }
    template <class Sampling>
    void Advance(const kxsmear::View&)
    {
        px += sx;
        py += sy;
    }
    float px, py, sx, sy;
};

// The sign-chosen trace: the field vector u at the current point Q, taken as +u or -u, whichever
// lands farther from the previous point P (equal distances take -u).
struct KXSmearSignChosen {
    void Start(int x, int y, float vx, float vy, float sign)
    {
        prevX = (float)x;
        prevY = (float)y;
        px = (float)x + sign * vx;
        py = (float)y + sign * vy;
    }
    template <class Sampling>
    void Advance(const kxsmear::View& field)
    {
        float u[2];
        Sampling::FieldAt(field, px, py, u);
        const float ax = px + u[0], ay = py + u[1], bx = px - u[0], by = py - u[1];
        auto dist2 = [&](float qx, float qy) {
            const double dx = (double)qx - prevX, dy = (double)qy - prevY;
            return dx * dx + dy * dy;
        };
        const bool plus = dist2(ax, ay) > dist2(bx, by);
        prevX = px;
        prevY = py;
        px = plus ? ax : bx;
        py = plus ? ay : by;
    }
    float px, py, prevX, prevY;
};

// The field trace: the field vector at the current point, with its sign forward and negated
// backward.
struct KXSmearFieldTrace {
    void Start(int x, int y, float vx, float vy, float s)
    {
        sign = s;
        px = (float)x + sign * vx;
        py = (float)y + sign * vy;
    }
    template <class Sampling>
    void Advance(const kxsmear::View& field)
    {
        float u[2];
        Sampling::FieldAt(field, px, py, u);
        px = px + sign * u[0];
        py = py + sign * u[1];
    }
    float px, py, sign;
};

namespace kxsmear
{

// Stores a mean: integers add 0.5 and truncate, keeping the low bits; floats as they are.
template <class T>
inline T StoreMean(float mean)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return mean;
    else if constexpr (sizeof(T) == 1)
        return KXCastU8(mean + 0.5f);
    else
        return KXCastU16(mean + 0.5f);
}

}  // namespace kxsmear

// One smear kernel: destination rows firstRow..lastRow.
template <class Weights, class Direction, class Path, class Sampling, class T>
void KXSmearKernel(int firstRow, int lastRow, KXImage* dst, const KXImage* src, const KXImage* field,
                   const KXImage* lengths, float maxLength, QNIdleAndProgressClass* bandProgress, float* w)
{
    QNIdleAndProgressClass progress(bandProgress);
    if (firstRow > lastRow) return;
    const kxsmear::View source(src), vectors(field);
    const float lastX = (float)(dst->width - 1), lastY = (float)(dst->height - 1);
    const float maxL = KXSmearMaxLength(maxLength);
    auto inside = [&](float px, float py) { return px >= 0.0f && px <= lastX && py >= 0.0f && py <= lastY; };

    for (int y = firstRow; y <= lastRow; ++y) {
        if (lastRow > firstRow) progress.ProgressIdle((float)(y - firstRow) / (float)(lastRow - firstRow));
        const float* len = lengths->RowAs<const float>(y);
        const float* vec = field->RowAs<const float>(y);
        T* out = dst->RowAs<T>(y);
        for (int x = 0; x < dst->width; ++x, vec += 2, out += 4) {
            float L = len[x];
            if (!(L > 0.0f)) L = 0.0f;
            if (L > maxL) L = maxL;
            const float h = Direction::Half(L);
            ptrdiff_t n = (ptrdiff_t)KXTruncInt64(h + 1.0f);
            if (n < 1) n = 1;
            for (ptrdiff_t i = 0; i < n; ++i) w[i] = Weights::Weight(i, n);
            w[n] = h - std::trunc(h);

            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            Sampling::template AddSample<T>(source, (float)x, (float)y, w[0], sum);
            float total = w[0];
            const float vx = vec[0], vy = vec[1];
            auto side = [&](float sign) {
                Path path;
                path.Start(x, y, vx, vy, sign);
                for (ptrdiff_t i = 1;; ++i) {
                    if (!inside(path.px, path.py)) return;
                    Sampling::template AddSample<T>(source, path.px, path.py, w[i], sum);
                    total += w[i];
                    if (i == n) return;
                    path.template Advance<Sampling>(vectors);
                }
            };
            side(1.0f);
            if (Direction::kBackward) side(-1.0f);
            const float inv = 1.0f / total;
            for (int c = 0; c < 4; ++c) out[c] = kxsmear::StoreMean<T>(sum[c] * inv);
        }
    }
}

namespace kxsmear
{

template <class Weights, class Direction, class Path, class Sampling>
void SelectType(int first, int last, KXImage* dst, const KXImage* src, const KXImage* field, const KXImage* lengths,
                float maxLength, QNIdleAndProgressClass* progress, float* w)
{
    switch (dst->pixelType) {
    case kKXPixelU8:
        KXSmearKernel<Weights, Direction, Path, Sampling, uint8_t>(first, last, dst, src, field, lengths, maxLength,
                                                                   progress, w);
        break;
    case kKXPixelU16:
        KXSmearKernel<Weights, Direction, Path, Sampling, uint16_t>(first, last, dst, src, field, lengths, maxLength,
                                                                    progress, w);
        break;
    case kKXPixelFloat:
        KXSmearKernel<Weights, Direction, Path, Sampling, float>(first, last, dst, src, field, lengths, maxLength,
                                                                 progress, w);
        break;
    default:
        break;
    }
}

template <class Weights, class Direction, class Path>
void SelectSampling(int first, int last, KXImage* dst, const KXImage* src, const KXImage* field, const KXImage* lengths,
                    float maxLength, uint8_t bilinear, QNIdleAndProgressClass* progress, float* w)
{
    switch (bilinear) {
    case 0:
        SelectType<Weights, Direction, Path, KXSmearNearest>(first, last, dst, src, field, lengths, maxLength, progress,
                                                             w);
        break;
    case 1:
        SelectType<Weights, Direction, Path, KXSmearBilinear>(first, last, dst, src, field, lengths, maxLength,
                                                              progress, w);
        break;
    default:
        break;
    }
}

template <class Weights, class Direction>
void SelectPath(int first, int last, KXImage* dst, const KXImage* src, const KXImage* field, const KXImage* lengths,
                float maxLength, int pathMode, uint8_t bilinear, QNIdleAndProgressClass* progress, float* w)
{
    switch (pathMode) {
    case 0:
        SelectSampling<Weights, Direction, KXSmearStraight>(first, last, dst, src, field, lengths, maxLength, bilinear,
                                                            progress, w);
        break;
    case 1:
        SelectSampling<Weights, Direction, KXSmearSignChosen>(first, last, dst, src, field, lengths, maxLength,
                                                              bilinear, progress, w);
        break;
    case 2:
        SelectSampling<Weights, Direction, KXSmearFieldTrace>(first, last, dst, src, field, lengths, maxLength,
                                                              bilinear, progress, w);
        break;
    default:
        break;
    }
}

}  // namespace kxsmear

template <class Weights>
void SelectSmearKernel(int firstRow, int lastRow, KXImage* dst, const KXImage* src, const KXImage* field,
                       const KXImage* lengths, float maxLength, int directionMode, int pathMode, uint8_t bilinear,
                       QNIdleAndProgressClass* bandProgress, float* weights)
{
    switch (directionMode) {
    case 0:
        kxsmear::SelectPath<Weights, KXSmearOneSided>(firstRow, lastRow, dst, src, field, lengths, maxLength, pathMode,
                                                      bilinear, bandProgress, weights);
        break;
    case 1:
        kxsmear::SelectPath<Weights, KXSmearCentred>(firstRow, lastRow, dst, src, field, lengths, maxLength, pathMode,
                                                     bilinear, bandProgress, weights);
        break;
    default:
        break;
    }
}
