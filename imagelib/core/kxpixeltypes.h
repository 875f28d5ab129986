#pragma once
// Templates over the working pixel types: a tag per type, traits, and the one switch that turns
// a run-time pixel type into a compile-time one.
#include <cstdint>

#include "imagelib/core/kximage.h"

template <class T>
struct KXTypeTag {
    using type = T;
};

template <class T>
struct KXPixelTraits;
template <>
struct KXPixelTraits<uint8_t> {
    static constexpr int kType = kKXPixelU8;
    static constexpr float kMax = 255.0f;
    static constexpr bool kIsFloat = false;
};
template <>
struct KXPixelTraits<uint16_t> {
    static constexpr int kType = kKXPixelU16;
    static constexpr float kMax = 65535.0f;
    static constexpr bool kIsFloat = false;
};
template <>
struct KXPixelTraits<float> {
    static constexpr int kType = kKXPixelFloat;
    static constexpr float kMax = 1.0f;
    static constexpr bool kIsFloat = true;
};

// Calls f(KXTypeTag<T>{}) for pixel types 0, 1 and 2; returns false (calling nothing) otherwise.
template <class F>
bool KXWithPixelType(int pixelType, F&& f)
{
    switch (pixelType) {
    case kKXPixelU8: f(KXTypeTag<uint8_t>{}); return true;
    case kKXPixelU16: f(KXTypeTag<uint16_t>{}); return true;
    case kKXPixelFloat: f(KXTypeTag<float>{}); return true;
    default: return false;
    }
}

// Calls f(std::integral_constant<int, N>{}) for channel counts 1 to 4; false otherwise.
#include <type_traits>
template <class F>
bool KXWithChannels(int channels, F&& f)
{
    switch (channels) {
    case 1: f(std::integral_constant<int, 1>{}); return true;
    case 2: f(std::integral_constant<int, 2>{}); return true;
    case 3: f(std::integral_constant<int, 3>{}); return true;
    case 4: f(std::integral_constant<int, 4>{}); return true;
    default: return false;
    }
}
