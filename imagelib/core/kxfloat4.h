#pragma once
// Four floats handled as one value, such as the four channels of an RGBA pixel side by side.
// Every lane is one ordinary single-precision operation (no fused multiply-add, no reordering),
// so arithmetic written on four lanes gives, lane by lane, the bits the same arithmetic gives on
// one float. The pixel loads convert 8-bit, 16-bit and float components exactly.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

struct KXFloat4 {
    __m128 v;
};

inline KXFloat4 KXSplat4(float a) { return {_mm_set1_ps(a)}; }
inline KXFloat4 KXSet4(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
inline KXFloat4 operator+(KXFloat4 a, KXFloat4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline KXFloat4 operator-(KXFloat4 a, KXFloat4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline KXFloat4 operator*(KXFloat4 a, KXFloat4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline KXFloat4 operator/(KXFloat4 a, KXFloat4 b) { return {_mm_div_ps(a.v, b.v)}; }
// The sign bit flipped in every lane: negation, bit for bit (never 0 - a).
inline KXFloat4 operator-(KXFloat4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline void KXStore4(float* out, KXFloat4 a) { _mm_storeu_ps(out, a.v); }

// Four consecutive components, converted to float.
inline KXFloat4 KXLoad4(const float* p) { return {_mm_loadu_ps(p)}; }
inline KXFloat4 KXLoad4(const uint16_t* p)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(w, z))};
}
inline KXFloat4 KXLoad4(const uint8_t* p)
{
    int32_t bits;
    std::memcpy(&bits, p, 4);
    const __m128i z = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), z);
    return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z))};
}

// Eight consecutive components as two groups of four: p[0..3] into a, p[4..7] into b.
inline void KXLoad8(const float* p, KXFloat4& a, KXFloat4& b)
{
    a.v = _mm_loadu_ps(p);
    b.v = _mm_loadu_ps(p + 4);
}
inline void KXLoad8(const uint16_t* p, KXFloat4& a, KXFloat4& b)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    a.v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, z));
    b.v = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, z));
}
inline void KXLoad8(const uint8_t* p, KXFloat4& a, KXFloat4& b)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
    a.v = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, z));
    b.v = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w, z));
}
#else
struct KXFloat4 {
    float v[4];
};

inline KXFloat4 KXSplat4(float a) { return {{a, a, a, a}}; }
inline KXFloat4 KXSet4(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline KXFloat4 operator+(KXFloat4 a, KXFloat4 b)
{
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline KXFloat4 operator-(KXFloat4 a, KXFloat4 b)
{
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline KXFloat4 operator*(KXFloat4 a, KXFloat4 b)
{
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline KXFloat4 operator/(KXFloat4 a, KXFloat4 b)
{
    return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
}
inline KXFloat4 operator-(KXFloat4 a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }
inline void KXStore4(float* out, KXFloat4 a) { std::memcpy(out, a.v, sizeof a.v); }

template <class T>
inline KXFloat4 KXLoad4(const T* p)
{
    return {{(float)p[0], (float)p[1], (float)p[2], (float)p[3]}};
}
template <class T>
inline void KXLoad8(const T* p, KXFloat4& a, KXFloat4& b)
{
    a = KXLoad4(p);
    b = KXLoad4(p + 4);
}
#endif

inline KXFloat4 KXZero4() { return KXSplat4(0.0f); }

// Three floats into the first three lanes (the fourth is 0); nothing past p[2] is read.
inline KXFloat4 KXLoad4Lanes3(const float* p)
{
#if defined(__SSE2__)
    // two floats in one 8-byte load (the 64-bit integer load has no alignment to keep)
    const __m128 lo = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return {_mm_movelh_ps(lo, _mm_load_ss(p + 2))};
#else
    return {{p[0], p[1], p[2], 0.0f}};
#endif
}

// Lanes 2 and 3 moved down to lanes 0 and 1 (the upper two copied as they are).
inline KXFloat4 KXHigh2(KXFloat4 a)
{
#if defined(__SSE2__)
    return {_mm_movehl_ps(a.v, a.v)};
#else
    return {{a.v[2], a.v[3], a.v[2], a.v[3]}};
#endif
}

// Four means stored as pixel components: floats as they are; 8 bits add 0.5, truncate and
// clamp to 0..255 (NaN gives 0), as KXTruncClampU8 does one at a time.
inline void KXStoreMeans4(float* out, KXFloat4 a) { KXStore4(out, a); }
inline void KXStoreMeans4(uint8_t* out, KXFloat4 a)
{
#if defined(__SSE2__)
    // max(v, 0) is 0 for a NaN v; then min(., 255); then truncation.
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_add_ps(a.v, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int32_t bits = _mm_cvtsi128_si32(b);
    std::memcpy(out, &bits, 4);
#else
    for (int k = 0; k < 4; ++k) {
        const float v = a.v[k] + 0.5f;
        out[k] = !(v >= 0.0f) ? 0 : v >= 255.0f ? 255 : (uint8_t)v;
    }
#endif
}

// One lane, taken out in registers (no round trip through memory).
template <int I>
inline float KXLane(KXFloat4 a)
{
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(I, I, I, I)));
#else
    return a.v[I];
#endif
}

// The N components (1 to 4) of one pixel; lanes past N are 0. Only the pixel itself is read.
template <int N, class T>
inline KXFloat4 KXLoadPixel4(const T* p)
{
    if constexpr (N == 4)
        return KXLoad4(p);
    else
        return KXSet4((float)p[0], N > 1 ? (float)p[1] : 0.0f, N > 2 ? (float)p[2] : 0.0f, 0.0f);
}

// Two neighbouring pixels of N components (1 to 4): the pixel at p into a, the next into b.
template <int N, class T>
inline void KXLoadPixelPair4(const T* p, KXFloat4& a, KXFloat4& b)
{
    if constexpr (N == 4) {
        KXLoad8(p, a, b);
    } else {
        a = KXLoadPixel4<N>(p);
        b = KXLoadPixel4<N>(p + N);
    }
}
