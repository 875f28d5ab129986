// Segment and disc drawing: one traversal of the pixels near a segment, shared by the plot
// callbacks and the painter.
#include "imagelib/pixel/kxdraw.h"

#include <cmath>
#include <cstdint>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// Farthest a window reaches without a clip: beyond it float coordinates no longer tell pixels
// apart, and every window bound stays far inside int.
const double kWindowLimit = 16777216.0;

struct Radii {
    double c2;  // core radius squared
    float t;    // outer radius
};

Radii RadiiOf(float width)
{
    if (width <= 1.0f) return {0.0, 1.0f};
    const float c = (width - 1.0f) * 0.5f;
    return {(double)c * c, c + 1.0f};
}

// A window bound from its float value, limited to [lo, hi] before truncation.
int Bound(double v, double lo, double hi) { return KXTruncInt32(v < lo ? lo : (v > hi ? hi : v)); }

// Calls visit(x, y, core, d) for every core or rim pixel of the segment's window, in rows and
// then columns of increasing index.
template <class Visit>
void ForEachSegmentPixel(float x0, float y0, float x1, float y1, float width, const KXImage* clip, Visit&& visit)
{
    const Radii r = RadiiOf(width);
    const double t = r.t;
    const double ylo = std::floor(std::fmin(y0, y1)) - t - 1.0, yhi = std::ceil(std::fmax(y0, y1)) + t + 1.0;
    const double xlo = std::floor(std::fmin(x0, x1)) - t - 1.0, xhi = std::ceil(std::fmax(x0, x1)) + t + 1.0;
    if (std::isnan(ylo) || std::isnan(yhi) || std::isnan(xlo) || std::isnan(xhi) || std::isnan(t)) return;
    if (std::isnan(x0) || std::isnan(x1) || std::isnan(y0) || std::isnan(y1)) return;
    double minX = -kWindowLimit, maxX = kWindowLimit, minY = -kWindowLimit, maxY = kWindowLimit;
    if (clip) {
        minX = 0.0;
        minY = 0.0;
        maxX = (double)clip->width - 1.0;
        maxY = (double)clip->height - 1.0;
        if (maxX < 0.0 || maxY < 0.0) return;
    }
    const int ya = Bound(ylo, minY, maxY), yb = Bound(yhi, minY, maxY);
    const int xa = Bound(xlo, minX, maxX), xb = Bound(xhi, minX, maxX);
    const double t2 = t * t;
    for (int y = ya; y <= yb; ++y) {
        for (int x = xa; x <= xb; ++x) {
            const float d = KXPointSegmentDistance(x0, y0, x1, y1, (float)x, (float)y);
            const double d2 = (double)d * d;
            if (d2 <= r.c2)
                visit(x, y, true, d);
            else if (d2 < t2)
                visit(x, y, false, d);
        }
    }
}

// The painter of one pixel type: the colour and core factor in the type's terms.
template <class T>
struct Painter {
    static constexpr double kFull = KXFullScale<T>();
    T colour[3];
    float f;    // core factor
    bool full;  // the core factor is full opacity: core pixels take the colour outright

    void Paint(T* p, float factor, bool core) const
    {
        if (factor == 0.0f) return;  // a NaN factor paints
        if (core && full) {
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = (T)kFull;
            return;
        }
        if constexpr (KXPixelTraits<T>::kIsFloat) {
            for (int c = 0; c < 3; ++c) p[c] = (float)(p[c] + ((double)colour[c] - p[c]) * factor);
            p[3] = (float)(p[3] + (1.0 - p[3]) * factor);
        } else {
            // 8-bit rounds, 16-bit truncates.
            const double half = sizeof(T) == 1 ? 0.5 : 0.0;
            for (int c = 0; c < 3; ++c)
                p[c] = KXStore<T>::TruncClamp(((double)colour[c] - p[c]) * factor + p[c] + half);
            p[3] = KXStore<T>::TruncClamp(p[3] + factor * (kFull - p[3]) + half);
        }
    }
};

double Clamp01(float v) { return v < 0.0f ? 0.0 : (v > 1.0f ? 1.0 : (double)v); }

template <class T>
Painter<T> MakePainter(float r, float g, float b, float opacity, double white)
{
    Painter<T> pt;
    if constexpr (KXPixelTraits<T>::kIsFloat) {
        pt.colour[0] = r;
        pt.colour[1] = g;
        pt.colour[2] = b;
        pt.f = opacity;
        pt.full = opacity == 1.0f;
    } else {
        constexpr double M = KXFullScale<T>();
        pt.colour[0] = KXStore<T>::TruncLow(Clamp01(r) * M + 0.5);
        pt.colour[1] = KXStore<T>::TruncLow(Clamp01(g) * M + 0.5);
        pt.colour[2] = KXStore<T>::TruncLow(Clamp01(b) * M + 0.5);
        const T o = KXStore<T>::RoundLow((double)opacity * M);  // not clamped: wraps outside 0..1
        // The opacity passes once through the image's white point.
        double q = white * ((double)o / white) + 0.5;
        q = q < 0.0 ? 0.0 : (q > white ? white : q);
        const int qi = KXTruncInt32(q);
        pt.f = (float)(qi / M);
        pt.full = qi == (int)M;
    }
    return pt;
}

}  // namespace

float KXPointSegmentDistance(float ax, float ay, float bx, float by, float px, float py)
{
    const double vx = (double)bx - ax, vy = (double)by - ay;
    const double ux = (double)px - ax, uy = (double)py - ay;
    const double dot = uy * vy + ux * vx;
    double d2;
    if (dot <= 0.0001) {
        d2 = ux * ux + uy * uy;
    } else if (((double)bx - px) * vx + ((double)by - py) * vy < 0.0) {
        const double wx = (double)px - bx, wy = (double)py - by;
        d2 = wx * wx + wy * wy;
    } else {
        const double cross = vx * uy - ux * vy;
        d2 = cross * cross / (vx * vx + vy * vy);
    }
    const long double d = std::sqrt((long double)d2);
    if (std::isnan(d)) return std::sqrt((float)d2);
    return (float)d;
}

void KXDrawThickLine(void* target, float x0, float y0, float x1, float y1, float width, int r, int g, int b,
                     KXPlotFunc plot, const KXImage* clipTo)
{
    if (!plot) return;
    const float t = RadiiOf(width).t;
    const uint8_t cr = KXLow8(r), cg = KXLow8(g), cb = KXLow8(b);
    ForEachSegmentPixel(x0, y0, x1, y1, width, clipTo, [&](int x, int y, bool core, float d) {
        const uint8_t cover = core ? 255 : KXTruncClampU8(((double)t - d) * 255.0 + 0.5);
        plot(target, x, y, cr, cg, cb, cover);
    });
}

void KXDrawThickLineRGBA(void* target, float x0, float y0, float x1, float y1, float width, int r, int g, int b,
                         int a, KXPlotFunc plot, const KXImage* clipTo)
{
    if (!plot) return;
    const float t = RadiiOf(width).t;
    const uint8_t cr = KXLow8(r), cg = KXLow8(g), cb = KXLow8(b);
    const float fa = (float)KXLow8(a);
    const uint8_t coreAlpha = KXTruncClampU8(fa / 255.0f * 255.0f + 0.5f);
    ForEachSegmentPixel(x0, y0, x1, y1, width, clipTo, [&](int x, int y, bool core, float d) {
        const uint8_t alpha = core ? coreAlpha : KXTruncClampU8(fa * ((double)t - d) + 0.5);
        plot(target, x, y, cr, cg, cb, alpha);
    });
}

void KXImage::PaintThickLine(float x0, float y0, float x1, float y1, float width, float r, float g, float b,
                             float opacity)
{
    // The painters write four components per pixel.
    if (!data || channels != 4) return;
    const float t = RadiiOf(width).t;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const Painter<T> pt = MakePainter<T>(r, g, b, opacity, maxValue);
        ForEachSegmentPixel(x0, y0, x1, y1, width, this, [&](int x, int y, bool core, float d) {
            const float factor = core ? pt.f : pt.f * (t - d);
            pt.Paint(RowAs<T>(y) + (ptrdiff_t)x * 4, factor, core);
        });
    });
}
