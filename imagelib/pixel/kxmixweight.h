#pragma once
// Weights of the two-image mixes: one constant for every pixel, or a 1-channel matte of any of
// the three pixel types read per pixel. 8-bit and 16-bit matte values are normalised by the
// single-precision constants 1/255 and 1/65535 (the product is exact in double); float values
// are taken as stored.
#include <cstdint>

inline double KXMatteFraction(uint8_t v) { return v * (double)(1.0f / 255.0f); }
inline double KXMatteFraction(uint16_t v) { return v * (double)(1.0f / 65535.0f); }
inline double KXMatteFraction(float v) { return v; }

struct KXConstantWeight {
    double value;
    double At(int) const { return value; }
};

// One row of a matte.
template <class M>
struct KXMatteWeight {
    const M* row;
    double At(int x) const { return KXMatteFraction(row[x]); }
};
