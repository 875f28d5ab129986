#pragma once
// The over-order mix of two premultiplied pixels, written once for every operation that mixes
// "first over second" with "second over first": the two composites are mixed by a weight (0
// gives the first image on top, 1 the second), and the mixed pixel is brought back to a target
// alpha by scaling its colour. Small policies say where alpha is stored, how each side is
// composed and which alpha is the target; the weight is a value per pixel, so a constant and a
// matte-driven weight share the rule. Arithmetic in double; full and empty alphas are exact
// equalities with the fixed full scale of the type (255, 65535, 1.0).
#include <algorithm>

#include "imagelib/pixel/kxpixelstore.h"

// Where the alpha of a 4-channel pixel lies; the three colours follow or precede it.
struct KXAlphaLast {
    static constexpr int kAlpha = 3;
    static constexpr int kColour = 0;
};
struct KXAlphaFirst {
    static constexpr int kAlpha = 0;
    static constexpr int kColour = 1;
};

// One side of the mix: a composite of the two pixels.
struct KXOverSide {
    double colour[3];
    double alpha;
};

// Side rule: `top` laid over `bottom` (a transparent top shows the bottom, an opaque top hides
// it, anything between adds the bottom scaled by the top's transparency).
struct KXSideOver {
    template <class T, class L>
    static KXOverSide Make(const T* top, const T* bottom, double M)
    {
        KXOverSide r;
        const double ta = top[L::kAlpha], ba = bottom[L::kAlpha];
        if (ta == 0.0) {
            for (int c = 0; c < 3; ++c) r.colour[c] = bottom[L::kColour + c];
            r.alpha = ba;
        } else if (ta == M) {
            for (int c = 0; c < 3; ++c) r.colour[c] = top[L::kColour + c];
            r.alpha = M;
        } else {
            const double k = ta / M;
            for (int c = 0; c < 3; ++c) r.colour[c] = (1.0 - k) * bottom[L::kColour + c] + top[L::kColour + c];
            r.alpha = ba + k * (M - ba);
        }
        return r;
    }
};

// Side rule that keeps content only where one of the two pixels is fully opaque: `top` over an
// opaque bottom, an opaque top alone, or nothing at all.
struct KXSideOpaqueOnly {
    template <class T, class L>
    static KXOverSide Make(const T* top, const T* bottom, double M)
    {
        KXOverSide r;
        const double ta = top[L::kAlpha], ba = bottom[L::kAlpha];
        if (ba == M) {
            const double k = ta / M;
            for (int c = 0; c < 3; ++c) r.colour[c] = (1.0 - k) * bottom[L::kColour + c] + top[L::kColour + c];
            r.alpha = M;
        } else if (ta == M) {
            for (int c = 0; c < 3; ++c) r.colour[c] = top[L::kColour + c];
            r.alpha = M;
        } else {
            for (int c = 0; c < 3; ++c) r.colour[c] = 0.0;
            r.alpha = 0.0;
        }
        return r;
    }
};

// Target alpha: the larger alpha of the two input pixels (the dissolves and the blend), or the
// larger alpha of the two composites (the layer-order mix).
struct KXTargetInputAlpha {
    static double Of(double firstAlpha, double secondAlpha, const KXOverSide&, const KXOverSide&)
    {
        return std::max(secondAlpha, firstAlpha);
    }
};
struct KXTargetSideAlpha {
    static double Of(double, double, const KXOverSide& x, const KXOverSide& y) { return std::max(x.alpha, y.alpha); }
};

// out := mix of (first over second) and (second over first) by `weight`. `out` may be either
// input: everything is read before anything is written. Colours and alpha are stored with add
// 0.5 and clamp (integers) or as computed (float); where the mixed alpha is 0 and not already
// the target, the composite of the larger alpha is stored truncated, without the 0.5.
template <class T, class L, class Side, class Target>
void KXOverOrderPixel(T* out, const T* first, const T* second, double weight)
{
    constexpr double M = KXFullScale<T>();
    const KXOverSide x = Side::template Make<T, L>(first, second, M);
    const KXOverSide y = Side::template Make<T, L>(second, first, M);
    const double target = Target::Of(first[L::kAlpha], second[L::kAlpha], x, y);
    double m[3], ma = x.alpha + weight * (y.alpha - x.alpha);
    for (int c = 0; c < 3; ++c) m[c] = x.colour[c] + weight * (y.colour[c] - x.colour[c]);
    if (ma != target) {
        if (ma == 0.0) {
            const KXOverSide& w = y.alpha < x.alpha ? x : y;
            for (int c = 0; c < 3; ++c) out[L::kColour + c] = KXStore<T>::TruncLow(w.colour[c]);
            out[L::kAlpha] = KXStore<T>::TruncLow(w.alpha);
            return;
        }
        const double s = target / ma;
        for (int c = 0; c < 3; ++c) m[c] *= s;
        ma = target;
    }
    for (int c = 0; c < 3; ++c) out[L::kColour + c] = KXStore<T>::RoundClamp(m[c]);
    out[L::kAlpha] = KXStore<T>::RoundClamp(ma);
}

// One row of `width` 4-channel pixels, the weight of pixel x taken from `weight.At(x)`.
template <class T, class L, class Side, class Target, class Weight>
void KXOverOrderRow(T* out, const T* first, const T* second, int width, const Weight& weight)
{
    for (int x = 0; x < width; ++x, out += 4, first += 4, second += 4)
        KXOverOrderPixel<T, L, Side, Target>(out, first, second, weight.At(x));
}
