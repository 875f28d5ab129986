#pragma once
// The bilinear cell of a position along one axis of n pixels: the two indices a read blends and
// the weight of the second. The bilinear reads of the library find their cells here; what differs
// between them is what a position before the first pixel reads (the position policy) and the
// precision R of the weight.
//
// The last pixel closes its cell: a position at or past n - 1 reads the pair (n - 2, n - 1) with
// weight 1 (under the index clamp only below 2^31, see there). Inside, the index is the truncated
// position and the weight (R)p - (R)index.
#include <type_traits>

#include "imagelib/core/kxnumeric.h"

template <class R>
struct KXCell {
    int i0;  // the first pixel of the pair
    int i1;  // the second (i0 + 1, or i0 itself on an axis of one pixel)
    R f;     // the weight of the second
};

// Positions the caller has kept finite, at 0 or above and below 2^31, on axes of at least 2
// pixels: the index is the plain conversion, undefined for NaN and out-of-range values, which such
// a position never is (the inner loops of the motion blur and the flow estimation are spared the
// range test). Every caller refuses NaN first: it tests the position's range, clamps it, or forms
// it as a pixel index times a finite ratio.
struct KXCellTrusted {};
// The truncated index is kept at 0 or above: positions at or below -1, and NaN, read the first
// pair with weight 0; a position between -1 and 0 keeps its negative weight (it extrapolates the
// first pair). A position of 2^31 or more, whose truncation is the indefinite value (negative),
// reads the first pair with weight 0 too. An axis of one pixel reads pixel 0 alone.
struct KXCellIndexClamped {};
// The position is clamped to 0 .. n - 1: positions at or below 0, and NaN, read the first pair
// with weight 0. An axis of one pixel reads pixel 0 alone.
struct KXCellClamped {};

template <class Policy, class R, class P>
inline KXCell<R> KXCellAt(P p, int n)
{
    static_assert(std::is_same<P, float>::value || std::is_same<P, double>::value, "a float or double position");
    constexpr bool kTrusted = std::is_same<Policy, KXCellTrusted>::value;
    if constexpr (!kTrusted) {
        if (n < 2) return {0, 0, (R)0};
    }
    if constexpr (std::is_same<Policy, KXCellClamped>::value) {
        if (!(p > (P)0)) return {0, 1, (R)0};
        if (p >= (P)(n - 1)) return {n - 2, n - 1, (R)1};
        const int i = KXTruncInt32(p);
        return {i, i + 1, (R)p - (R)i};
    } else {
        static_assert(kTrusted || std::is_same<Policy, KXCellIndexClamped>::value, "a cell policy");
        const int i = kTrusted ? static_cast<int>(p) : KXTruncInt32(p);
        if (i >= n - 1) return {n - 2, n - 1, (R)1};
        if constexpr (!kTrusted) {
            if (i < 0) return {0, 1, (R)0};
        }
        return {i, i + 1, (R)p - (R)i};
    }
}
