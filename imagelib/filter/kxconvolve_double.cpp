// Sums of the separable convolution that double precision holds exactly. The convolution's sums
// are defined in extended precision; where every partial sum of an output is representable in
// double, the extended and the double sums are the same number, rounded to float the same way,
// and the double sums run on the vector unit, four or two at a time, instead of the x87 adder.
//
// When that holds is decided from two numbers: the kernel's (its weights' lowest significant bits
// and their total) and the sources' (their grain, the value of the lowest bit any of them can
// have, and their largest exponent). Every product is then a multiple of one grain and every
// partial sum smaller than 2^53 grains.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imagelib/filter/kxblur.h"

namespace {

// An infinity or NaN: an exponent past every finite one (see KXExponentSpan).
const int kNotFinite = 1 << 20;

// Exponent of a float's bits; a subnormal counts with the exponent of the smallest normal float,
// whose grain it shares.
inline int FloatExponent(uint32_t bits)
{
    const int e = (int)(bits >> 23 & 0xFF);
    return e == 0xFF ? kNotFinite : (e == 0 ? 1 : e) - 127;
}

// The span of floats whose nonzero magnitudes (as bits) run from lo to hi: grain 2^(e - 23).
KXExponentSpan FloatSpan(uint32_t lo, uint32_t hi)
{
    KXExponentSpan s;
    if (hi != 0) {
        s.lo = FloatExponent(lo) - 23;
        s.hi = FloatExponent(hi);
    }
    return s;
}

// Smallest and largest of two vectors of nonnegative int32 (what SSE2 lacks).
inline __m128i Min32(__m128i a, __m128i b)
{
    const __m128i m = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
}
inline __m128i Max32(__m128i a, __m128i b)
{
    const __m128i m = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

}  // namespace

// The smallest nonzero and the largest magnitude bits, as nonnegative int32: an infinity or a
// NaN is larger than every finite value.
KXExponentSpan KXSampleSpan(const float* p, std::size_t count)
{
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), zero = _mm_setzero_si128();
    __m128i lo = magnitude, hi = zero;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), magnitude);
        hi = Max32(hi, a);
        lo = Min32(lo, _mm_or_si128(a, _mm_and_si128(_mm_cmpeq_epi32(a, zero), magnitude)));  // zeros skipped
    }
    alignas(16) uint32_t l[4], h[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    uint32_t bl = 0x7FFFFFFFu, bh = 0;
    for (int k = 0; k < 4; ++k) {
        bl = l[k] < bl ? l[k] : bl;
        bh = h[k] > bh ? h[k] : bh;
    }
    for (; i < count; ++i) {
        uint32_t a;
        std::memcpy(&a, p + i, sizeof a);
        a &= 0x7FFFFFFFu;
        if (a == 0) continue;
        bl = a < bl ? a : bl;
        bh = a > bh ? a : bh;
    }
    return FloatSpan(bh != 0 ? bl : 0, bh);
}

int KXExactSpread(const float* w, int taps)
{
    // The grain of a product w x is at least lowbit(w) 2^lo, with 2^lo the sources' grain, and
    // |w x| < |w| 2^(hi + 1). With g the smallest lowbit and S >= sum |w|, every partial sum is a
    // multiple of g 2^lo below S 2^(hi + 1): exact in double when S 2^(hi + 1) <= 2^53 g 2^lo,
    // that is hi - lo <= 52 + log2 g - log2 S.
    int lowest = 1 << 20;
    double total = 0;
    for (int k = 0; k < taps; ++k) {
        const double a = std::fabs((double)w[k]);
        if (!(a > 0)) {
            if (a != 0) return -1;  // NaN
            continue;
        }
        if (!std::isfinite(a)) return -1;
        int e;
        const double m = std::frexp(a, &e);  // a = m 2^e, m in [0.5, 1): 53 bits hold m exactly
        uint64_t mant = (uint64_t)std::ldexp(m, 53);
        int tz = 0;
        while (!(mant & 1)) mant >>= 1, ++tz;
        const int low = e - 53 + tz;
        lowest = low < lowest ? low : lowest;
        total += a;
    }
    if (total == 0) return 1 << 19;  // every product is zero, or NaN from a non-finite source, alike in double
    int s;
    std::frexp(total * (1.0 + 1e-9), &s);  // total < 2^s, with room for the total's own rounding
    const int spread = 52 + lowest - s;
    return spread >= 0 ? spread : -1;
}

namespace {

inline __m128d LoadTwo(const double* p) { return _mm_loadu_pd(p); }
inline __m128d LoadTwo(const float* p)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Sums in tap order from +0 (as the extended sums start), two outputs per vector.
template <class Src>
void DoubleRunSSE2(const KXTapPair* w, const Src* const* tap, int taps, int i0, int count, float* out)
{
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int k = 0; k < taps; ++k) {
            const __m128d wk = _mm_load_pd(w[k].w);
            const Src* s = tap[k] + i0 + j;
            a0 = _mm_add_pd(a0, _mm_mul_pd(wk, LoadTwo(s)));
            a1 = _mm_add_pd(a1, _mm_mul_pd(wk, LoadTwo(s + 2)));
            a2 = _mm_add_pd(a2, _mm_mul_pd(wk, LoadTwo(s + 4)));
            a3 = _mm_add_pd(a3, _mm_mul_pd(wk, LoadTwo(s + 6)));
        }
        _mm_storeu_ps(out + j, _mm_movelh_ps(_mm_cvtpd_ps(a0), _mm_cvtpd_ps(a1)));
        _mm_storeu_ps(out + j + 4, _mm_movelh_ps(_mm_cvtpd_ps(a2), _mm_cvtpd_ps(a3)));
    }
    for (; j + 2 <= count; j += 2) {
        __m128d a = _mm_setzero_pd();
        for (int k = 0; k < taps; ++k) a = _mm_add_pd(a, _mm_mul_pd(_mm_load_pd(w[k].w), LoadTwo(tap[k] + i0 + j)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + j), _mm_cvtpd_ps(a));
    }
    for (; j < count; ++j) {
        double a = 0;
        for (int k = 0; k < taps; ++k) a += w[k].w[0] * (double)tap[k][i0 + j];
        out[j] = (float)a;
    }
}

#if defined(__x86_64__)
#define KX_HAVE_AVX2_RUN 1
__attribute__((target("avx2"))) inline __m256d LoadFour(const double* p) { return _mm256_loadu_pd(p); }
__attribute__((target("avx2"))) inline __m256d LoadFour(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// The same sums, four outputs per vector (separate multiplies and adds: no fused rounding).
template <class Src>
__attribute__((target("avx2"))) void DoubleRunAVX2(const KXTapPair* w, const Src* const* tap, int taps, int i0,
                                                   int count, float* out)
{
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int k = 0; k < taps; ++k) {
            const __m256d wk = _mm256_broadcast_sd(w[k].w);
            const Src* s = tap[k] + i0 + j;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(wk, LoadFour(s)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(wk, LoadFour(s + 4)));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(wk, LoadFour(s + 8)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(wk, LoadFour(s + 12)));
        }
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(a0));
        _mm_storeu_ps(out + j + 4, _mm256_cvtpd_ps(a1));
        _mm_storeu_ps(out + j + 8, _mm256_cvtpd_ps(a2));
        _mm_storeu_ps(out + j + 12, _mm256_cvtpd_ps(a3));
    }
    for (; j + 4 <= count; j += 4) {
        __m256d a = _mm256_setzero_pd();
        for (int k = 0; k < taps; ++k)
            a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_broadcast_sd(w[k].w), LoadFour(tap[k] + i0 + j)));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(a));
    }
    if (j < count) DoubleRunSSE2(w, tap, taps, i0 + j, count - j, out + j);
}

bool HaveAVX2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

template <class Src>
void DoubleRun(const KXTapPair* w, const Src* const* tap, int taps, int i0, int count, float* out)
{
    if (count < 1 || taps < 1) return;
#ifdef KX_HAVE_AVX2_RUN
    if (HaveAVX2()) {
        DoubleRunAVX2(w, tap, taps, i0, count, out);
        return;
    }
#endif
    DoubleRunSSE2(w, tap, taps, i0, count, out);
}

}  // namespace

void KXConvolveRunDouble(const KXTapPair* w, const double* const* tap, int taps, int i0, int count, float* out)
{
    DoubleRun(w, tap, taps, i0, count, out);
}

void KXConvolveRunDouble(const KXTapPair* w, const float* const* tap, int taps, int i0, int count, float* out)
{
    DoubleRun(w, tap, taps, i0, count, out);
}
