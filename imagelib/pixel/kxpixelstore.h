#pragma once
// Store rules of the pixel operations, one policy per pixel type, so that an operation written
// once as a template says which rule it uses (round and clamp, round and keep the low bits,
// truncate) and the float member stores the value unchanged.
#include <cstdint>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"

template <class T>
struct KXStore;

template <>
struct KXStore<uint8_t> {
    static uint8_t RoundClamp(double v) { return KXRoundClampU8(v); }
    static uint8_t RoundLow(double v) { return KXRoundLowU8(v); }
    static uint8_t TruncLow(double v) { return KXCastU8(v); }
    static uint8_t TruncClamp(double v) { return KXTruncClampU8(v); }
};

template <>
struct KXStore<uint16_t> {
    static uint16_t RoundClamp(double v) { return KXRoundClampU16(v); }
    static uint16_t RoundLow(double v) { return KXRoundLowU16(v); }
    static uint16_t TruncLow(double v) { return KXCastU16(v); }
    static uint16_t TruncClamp(double v) { return KXTruncClampU16(v); }
};

template <>
struct KXStore<float> {
    static float RoundClamp(double v) { return (float)v; }
    static float RoundLow(double v) { return (float)v; }
    static float TruncLow(double v) { return (float)v; }
    static float TruncClamp(double v) { return (float)v; }
};

// The fixed full scale of a pixel type: 255, 65535 or 1.0.
template <class T>
constexpr double KXFullScale()
{
    return (double)KXPixelTraits<T>::kMax;
}
