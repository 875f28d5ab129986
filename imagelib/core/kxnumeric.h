#pragma once
// Float-to-integer conversions. A bare cast of an out-of-range or NaN value is undefined
// behaviour in C++; every conversion in the library goes through these helpers, which are
// defined for every input and reproduce what the x86 conversion instructions give
// ("integer indefinite": the most negative value of the target) when the truncated value does
// not fit.
#include <cstdint>
#include <cmath>

// Truncate toward zero to a signed 32-bit integer; NaN and out-of-range give INT32_MIN.
inline int32_t KXTruncInt32(double v)
{
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    return INT32_MIN;
}

// Truncate toward zero to a signed 16-bit integer; NaN and out-of-range give INT16_MIN.
inline int16_t KXTruncInt16(double v)
{
    if (v > -32769.0 && v < 32768.0) return static_cast<int16_t>(v);
    return INT16_MIN;
}

// Truncate toward zero to a signed 64-bit integer; NaN and out-of-range give INT64_MIN.
inline int64_t KXTruncInt64(double v)
{
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) return static_cast<int64_t>(v);
    return INT64_MIN;
}

// Keep the low 8 or 16 bits of an integer.
inline uint8_t KXLow8(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFFu); }
inline uint16_t KXLow16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }

// The cast conversions of the pixel writers: truncate through the intermediate integer the
// pixel type uses, then keep the low bits.
inline uint8_t KXCastU8(double v) { return KXLow8(KXTruncInt16(v)); }
inline uint16_t KXCastU16(double v) { return KXLow16(KXTruncInt32(v)); }

// Add 0.5 and truncate, keeping the low bits (no clamp).
inline uint8_t KXRoundLowU8(double v) { return KXCastU8(v + 0.5); }
inline uint16_t KXRoundLowU16(double v) { return KXCastU16(v + 0.5); }

// Add 0.5, truncate and clamp to the depth's range. NaN gives 0.
inline uint8_t KXRoundClampU8(double v)
{
    v += 0.5;
    if (!(v >= 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}
inline uint16_t KXRoundClampU16(double v)
{
    v += 0.5;
    if (!(v >= 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// Truncate and clamp (no rounding). NaN gives 0.
inline uint8_t KXTruncClampU8(double v)
{
    if (!(v >= 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}
inline uint16_t KXTruncClampU16(double v)
{
    if (!(v >= 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// Clamp a double into [lo, hi] before turning it into an index; NaN gives lo.
inline int KXClampToInt(double v, int lo, int hi)
{
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

// Extended-precision forms of the cast helpers, for results computed in long double: narrowing
// to double first could round a value just below an integer up onto it.
inline int32_t KXTruncInt32L(long double v)
{
    if (v > -2147483649.0L && v < 2147483648.0L) return static_cast<int32_t>(v);
    return INT32_MIN;
}
inline int16_t KXTruncInt16L(long double v)
{
    if (v > -32769.0L && v < 32768.0L) return static_cast<int16_t>(v);
    return INT16_MIN;
}
inline uint8_t KXCastU8L(long double v) { return KXLow8(KXTruncInt16L(v)); }
inline uint16_t KXCastU16L(long double v) { return KXLow16(KXTruncInt32L(v)); }

// Clamp to [0, hi] testing the lower bound first, then truncate; NaN gives 0.
inline uint16_t KXTruncClampToL(long double v, long double hi)
{
    if (v < 0.0L) return 0;
    if (v > hi) v = hi;
    return KXLow16(KXTruncInt32L(v));
}

// Floor to int, defined for every input: NaN gives INT32_MIN like the truncating helpers.
inline int32_t KXFloorInt32(double v) { return KXTruncInt32(std::floor(v)); }

// Add 0.5 and truncate, keeping the low bits (no clamp), in extended precision.
inline uint8_t KXRoundLowU8L(long double v) { return KXLow8(KXTruncInt16L(v + 0.5L)); }
inline uint16_t KXRoundLowU16L(long double v) { return KXLow16(KXTruncInt32L(v + 0.5L)); }

// Add 0.5, truncate and clamp to the depth's range, in extended precision. NaN gives 0.
inline uint8_t KXRoundClampU8L(long double v)
{
    v += 0.5L;
    if (!(v >= 0.0L)) return 0;
    if (v >= 255.0L) return 255;
    return static_cast<uint8_t>(v);
}
inline uint16_t KXRoundClampU16L(long double v)
{
    v += 0.5L;
    if (!(v >= 0.0L)) return 0;
    if (v >= 65535.0L) return 65535;
    return static_cast<uint16_t>(v);
}
