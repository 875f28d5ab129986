// The summing kernels of the separable convolution. Every sum is a run of extended-precision
// additions in tap order of products of two floats; such a product is exact in double as in
// extended precision, so the products are formed in double on the vector unit and only the
// additions use the x87 adder, whose throughput then bounds the whole convolution.
#include <emmintrin.h>

#include "imagelib/filter/kxblur.h"

namespace {

// Six samples from `s` widened to double (exactly): doubles as they are, floats two at a time.
inline void LoadSix(const double* s, __m128d& a, __m128d& b, __m128d& c)
{
    a = _mm_loadu_pd(s);
    b = _mm_loadu_pd(s + 2);
    c = _mm_loadu_pd(s + 4);
}
inline __m128d FloatPair(const float* s)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
}
inline void LoadSix(const float* s, __m128d& a, __m128d& b, __m128d& c)
{
    a = FloatPair(s);
    b = FloatPair(s + 2);
    c = FloatPair(s + 4);
}

// The products of one group of six outputs, tap after tap, six doubles per tap.
template <class Src>
inline void GroupProducts(const KXTapPair* w, const Src* const* tap, int taps, std::ptrdiff_t i, double* p)
{
    for (int k = 0; k < taps; ++k, p += 6) {
        const __m128d wk = _mm_load_pd(w[k].w);
        __m128d a, b, c;
        LoadSix(tap[k] + i, a, b, c);
        _mm_store_pd(p, _mm_mul_pd(wk, a));
        _mm_store_pd(p + 2, _mm_mul_pd(wk, b));
        _mm_store_pd(p + 4, _mm_mul_pd(wk, c));
    }
}

#if defined(__x86_64__) || defined(__i386__)

// Sums one group's products (`cur`, six per tap) into six extended-precision sums held on the
// x87 stack, each with its own chain of additions in tap order, and stores them rounded to float.
// With `next`, the same loop forms the next group's products into `nxt` on the vector unit: the
// two units then work side by side, and the sums never wait for a product just stored.
// The compiler cannot keep six long doubles on the stack across a loop without exchanging them
// at every step, hence the assembly; its additions are the very ones the C loop below makes.
// The six sums' parts of both loops below: six zeros pushed; the six products of one tap (at
// %[q]) each added into its own sum; the sums popped rounded to float into %[r0] .. %[r5].
#define KX_SIX_SUMS_START "fldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n\tfldz\n"
#define KX_SIX_SUMS_ADD                              \
    "fldl (%[q])\n\tfaddp %%st, %%st(1)\n\t"         \
    "fldl 8(%[q])\n\tfaddp %%st, %%st(2)\n\t"        \
    "fldl 16(%[q])\n\tfaddp %%st, %%st(3)\n\t"       \
    "fldl 24(%[q])\n\tfaddp %%st, %%st(4)\n\t"       \
    "fldl 32(%[q])\n\tfaddp %%st, %%st(5)\n\t"       \
    "fldl 40(%[q])\n\tfaddp %%st, %%st(6)\n\t"
#define KX_SIX_SUMS_STORE "fstps %[r0]\n\tfstps %[r1]\n\tfstps %[r2]\n\tfstps %[r3]\n\tfstps %[r4]\n\tfstps %[r5]"

#define KX_SIX_SUMS_NEXT(LOADS) \
        __asm__ volatile( \
            KX_SIX_SUMS_START \
            "1:\n\t" \
            "mov (%[s]), %[t]\n\t" \
            "add %[off], %[t]\n\t" \
            LOADS \
            "movapd (%[w]), %%xmm0\n\t" \
            "mulpd %%xmm0, %%xmm1\n\t" \
            "mulpd %%xmm0, %%xmm2\n\t" \
            "mulpd %%xmm0, %%xmm3\n\t" \
            "movapd %%xmm1, (%[b])\n\t" \
            "movapd %%xmm2, 16(%[b])\n\t" \
            "movapd %%xmm3, 32(%[b])\n\t" \
            KX_SIX_SUMS_ADD \
            "add $48, %[b]\n\t" \
            "add $48, %[q]\n\t" \
            "add $16, %[w]\n\t" \
            "add %[ps], %[s]\n\t" \
            "cmp %[e], %[q]\n\t" \
            "jne 1b\n\t" \
            KX_SIX_SUMS_STORE \
            : [s] "+r"(s), [w] "+r"(wp), [b] "+r"(b), [t] "=&r"(t), [q] "+r"(q), [r0] "=m"(r0), [r1] "=m"(r1), \
              [r2] "=m"(r2), [r3] "=m"(r3), [r4] "=m"(r4), [r5] "=m"(r5) \
            : [e] "m"(e), [off] "m"(off), [ps] "i"(sizeof(void*)) \
            : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", \
              "st(6)", "st(7)");

template <class Src>
inline void SumGroup(const KXTapPair* w, const Src* const* next, int taps, std::ptrdiff_t nextOffset,
                     const double* cur, double* nxt, float* out)
{
    const double* q = cur;
    const double* const e = cur + (std::size_t)6 * taps;
    float r0, r1, r2, r3, r4, r5;
    if (next) {
        const Src* const* s = next;
        const KXTapPair* wp = w;
        double* b = nxt;
        const Src* t;
        const std::ptrdiff_t off = nextOffset * (std::ptrdiff_t)sizeof(Src);
        if constexpr (sizeof(Src) == sizeof(float)) {
            KX_SIX_SUMS_NEXT("cvtps2pd (%[t]), %%xmm1\n\t" "cvtps2pd 8(%[t]), %%xmm2\n\t" "cvtps2pd 16(%[t]), %%xmm3\n\t");
        } else {
            KX_SIX_SUMS_NEXT("movupd (%[t]), %%xmm1\n\t" "movupd 16(%[t]), %%xmm2\n\t" "movupd 32(%[t]), %%xmm3\n\t");
        }
    } else {
        __asm__ volatile(
            KX_SIX_SUMS_START
            "1:\n\t"
            KX_SIX_SUMS_ADD
            "add $48, %[q]\n\t"
            "cmp %[e], %[q]\n\t"
            "jne 1b\n\t"
            KX_SIX_SUMS_STORE
            : [q] "+r"(q), [r0] "=m"(r0), [r1] "=m"(r1), [r2] "=m"(r2), [r3] "=m"(r3), [r4] "=m"(r4), [r5] "=m"(r5)
            : [e] "m"(e)
            : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    }
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
    out[4] = r4;
    out[5] = r5;
}

#undef KX_SIX_SUMS_START
#undef KX_SIX_SUMS_NEXT
#undef KX_SIX_SUMS_ADD
#undef KX_SIX_SUMS_STORE

#else

template <class Src>
inline void SumGroup(const KXTapPair* w, const Src* const* next, int taps, std::ptrdiff_t nextOffset,
                     const double* cur, double* nxt, float* out)
{
    long double a[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < taps; ++k)
        for (int j = 0; j < 6; ++j) a[j] += cur[6 * k + j];
    for (int j = 0; j < 6; ++j) out[j] = (float)a[j];
    if (next) GroupProducts(w, next, taps, nextOffset, nxt);
}

#endif

// Six independent sums keep the adder busy (its latency is several additions long); they and the
// value being added fill most of the x87 stack, so the group is summed out of line, with the
// stack to itself.
template <class Src>
__attribute__((always_inline)) inline void SixWide(const float* w, const Src* const* tap, int taps, int i, long double* out)
{
    long double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0;
    alignas(16) double p[6];
    for (int k = 0; k < taps; ++k) {
        const __m128d wk = _mm_set1_pd((double)w[k]);
        __m128d x0, x1, x2;
        LoadSix(tap[k] + i, x0, x1, x2);
        _mm_store_pd(p, _mm_mul_pd(wk, x0));
        _mm_store_pd(p + 2, _mm_mul_pd(wk, x1));
        _mm_store_pd(p + 4, _mm_mul_pd(wk, x2));
        a0 += p[0];
        a1 += p[1];
        a2 += p[2];
        a3 += p[3];
        a4 += p[4];
        a5 += p[5];
    }
    out[0] = a0;
    out[1] = a1;
    out[2] = a2;
    out[3] = a3;
    out[4] = a4;
    out[5] = a5;
}

template <class Src>
inline void SixRun(const KXTapPair* w, const Src* const* tap, int taps, int i0, int groups, float* out, double* scratch)
{
    if (groups < 1 || taps < 1) return;
    double* cur = scratch;
    double* nxt = scratch + (std::size_t)6 * taps;
    GroupProducts(w, tap, taps, i0, cur);
    for (int g = 0; g < groups; ++g) {
        const bool more = g + 1 < groups;
        SumGroup(w, more ? tap : nullptr, taps, (std::ptrdiff_t)i0 + 6 * (g + 1), cur, nxt, out + 6 * (std::size_t)g);
        double* t = cur;
        cur = nxt;
        nxt = t;
    }
}

}  // namespace

__attribute__((noinline)) void KXConvolveSixWide(const float* w, const double* const* tap, int taps, int i,
                                                 long double* out)
{
    SixWide(w, tap, taps, i, out);
}

__attribute__((noinline)) void KXConvolveSixWide(const float* w, const float* const* tap, int taps, int i,
                                                 long double* out)
{
    SixWide(w, tap, taps, i, out);
}

void KXConvolveSixRun(const KXTapPair* w, const double* const* tap, int taps, int i0, int groups, float* out,
                      double* scratch)
{
    SixRun(w, tap, taps, i0, groups, out, scratch);
}

void KXConvolveSixRun(const KXTapPair* w, const float* const* tap, int taps, int i0, int groups, float* out,
                      double* scratch)
{
    SixRun(w, tap, taps, i0, groups, out, scratch);
}
