#pragma once
// Smooth value noise from integers only, the same on every architecture: random levels of
// `bits` bits on an 8-pixel lattice, interpolated bilinearly in integer steps of 1/8.
#include <cstdint>

inline uint32_t LatticeHash(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// 0 .. 2^bits - 1 (bits at most 16).
inline uint32_t LatticeNoise(int x, int y, uint32_t seed, int bits)
{
    const int gx = x >> 3, gy = y >> 3, fx = x & 7, fy = y & 7;
    auto at = [&](int i, int j) {
        return LatticeHash(seed * 0x9e3779b9u ^ LatticeHash((uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u)) >>
               (32 - bits);
    };
    const uint32_t top = at(gx, gy) * (uint32_t)(8 - fx) + at(gx + 1, gy) * (uint32_t)fx;
    const uint32_t bottom = at(gx, gy + 1) * (uint32_t)(8 - fx) + at(gx + 1, gy + 1) * (uint32_t)fx;
    return (top * (uint32_t)(8 - fy) + bottom * (uint32_t)fy) / 64u;
}
