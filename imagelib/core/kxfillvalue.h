#pragma once
// The stored value of a fraction of full scale (0..1), as the colour fills write it: 8-bit
// v x 255 + 0.5 and 16-bit v x 65535 + 0.499 truncated keeping the low bits (no clamp), float
// v x the image's white point.
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"

template <class T>
T KXFillValue(double c, double white)
{
    if constexpr (std::is_same<T, uint8_t>::value)
        return KXCastU8(c * 255.0 + 0.5);
    else if constexpr (std::is_same<T, uint16_t>::value)
        return KXCastU16(c * 65535.0 + 0.499);  // 0.499, so that one half stores 32767
    else
        return (float)(c * white);
}
