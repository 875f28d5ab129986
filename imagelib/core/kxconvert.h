#pragma once
// The two ways a component changes pixel type.
//  - Cast: integers become floats exactly; floats are truncated toward zero and narrowed to the
//    low 8 or 16 bits; 16-bit to 8-bit keeps the low byte. No white point, no rounding.
//  - Scaled: the value is multiplied by destination white point over source white point
//    (extended precision); integer results add 0.5, truncate and keep the low bits.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"

template <class D, class S>
inline D KXCastComponent(S v)
{
    if constexpr (std::is_same<D, S>::value) {
        return v;
    } else if constexpr (std::is_same<D, float>::value) {
        return (float)v;
    } else if constexpr (std::is_same<S, float>::value) {
        if constexpr (sizeof(D) == 1)
            return KXCastU8(v);
        else
            return KXCastU16(v);
    } else if constexpr (sizeof(D) == 1) {
        return KXLow8(v);  // 16-bit to 8-bit: the low byte
    } else {
        return (D)v;  // 8-bit to 16-bit: the same number
    }
}

// Integer results of E * v (+ 0.5 for integers), stored as the destination type.
template <class D>
inline D KXStoreScaled(long double x)
{
    if constexpr (std::is_same<D, float>::value)
        return (float)x;
    else if constexpr (sizeof(D) == 1)
        return KXCastU8L(x + 0.5L);
    else
        return KXCastU16L(x + 0.5L);
}

struct KXCastPolicy {
    template <class D, class S>
    D operator()(S v) const
    {
        return KXCastComponent<D>(v);
    }
};

struct KXScaledPolicy {
    long double e;
    template <class D, class S>
    D operator()(S v) const
    {
        return KXStoreScaled<D>(e * (long double)v);
    }
};

// Calls f(KXTypeTag<D>{}, KXTypeTag<S>{}) for every pairing of the working types; false otherwise.
template <class F>
bool KXWithPixelTypePair(int dstType, int srcType, F&& f)
{
    bool ok = false;
    KXWithPixelType(dstType, [&](auto d) {
        ok = KXWithPixelType(srcType, [&](auto s) { f(d, s); });
    });
    return ok;
}

// Unaligned-safe component access for pixel rows.
template <class T>
inline T KXLoad(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void KXStore(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}
