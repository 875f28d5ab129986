// Outlier passes: one-pass 3x3 filters that pull isolated outliers toward their surroundings
// (the run and quadrant rules), an edge-preserving quadrant smoothing and a bounded step toward
// the most similar pair of neighbours. Each is one rule over the 3x3 frame and a pixel policy
// (1-channel float, or the colour channels of an RGBA image of pixel type 0, 1 or 2).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxpixelstore.h"
#include "imagelib/smooth/kxframe3x3.h"

namespace {

// Three colour channels in double precision.
struct RGB {
    double c[3];
};
inline RGB operator+(const RGB& a, const RGB& b) { return RGB{{a.c[0] + b.c[0], a.c[1] + b.c[1], a.c[2] + b.c[2]}}; }
inline RGB operator*(const RGB& a, double k) { return RGB{{a.c[0] * k, a.c[1] * k, a.c[2] * k}}; }
inline RGB operator/(const RGB& a, double k) { return RGB{{a.c[0] / k, a.c[1] / k, a.c[2] / k}}; }

// Pixel policies. A neighbour is compared with the centre as Distance(Key(n), Key(c)) against a
// limit derived from the threshold e = white x strength; results are means of values in range.
struct MonoFloat {
    using T = float;
    static constexpr int C = 1;
    using V = double;
    static bool Fits(const KXImage* img) { return img->channels == 1 && img->pixelType == kKXPixelFloat; }
    static V Load(const float* p) { return *p; }
    static void Store(float* p, V v) { *p = (float)v; }
    static V RunKey(V v) { return v; }
    static V QuadrantKey(V v) { return v; }
    static double Distance(V a, V b) { return std::fabs(a - b); }
    static double Limit(float e) { return e; }
};

// Channels 0 to 2 of a 4-channel pixel; alpha is never read or written. The run rule measures
// the squared RGB distance, the quadrant rule the squared distance after a fixed XYZ-like
// transform, both in raw channel units against 3 e^2. Integer results are truncated.
template <class PT>
struct Colour {
    using T = PT;
    static constexpr int C = 4;
    using V = RGB;
    static bool Fits(const KXImage* img) { return img->channels == 4 && img->pixelType == KXPixelTraits<T>::kType; }
    static V Load(const T* p) { return RGB{{(double)p[0], (double)p[1], (double)p[2]}}; }
    static void Store(T* p, const V& v)
    {
        for (int i = 0; i < 3; ++i) p[i] = KXStore<T>::TruncClamp(v.c[i]);
    }
    static V RunKey(const V& v) { return v; }
    static V QuadrantKey(const V& v)
    {
        const double r = v.c[0], g = v.c[1], b = v.c[2];
        return RGB{{0.431 * r + 0.342 * g + 0.178 * b, 0.222 * r + 0.707 * g + 0.071 * b,
                    0.020 * r + 0.130 * g + 0.939 * b}};
    }
    static double Distance(const V& a, const V& b)
    {
        const double d0 = a.c[0] - b.c[0], d1 = a.c[1] - b.c[1], d2 = a.c[2] - b.c[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    }
    static double Limit(float e) { return 3.0 * ((double)e * e); }
};

// Rules. Apply returns false when the pixel keeps its value (nothing is written then).

// The centre is averaged with every run of four consecutive ring neighbours that all differ
// from it: a lone outlier gets 0.2 c + 0.8 x (ring mean), a pixel on a straight edge stays.
struct RunRule {
    static constexpr bool kParallel = true;
    template <class P>
    static double Limit(const KXImage* img, float strength)
    {
        return P::Limit(img->maxValue * strength);
    }
    template <class P, class Block>
    static bool Apply(const Block& b, double limit, typename P::V& out)
    {
        using V = typename P::V;
        const V c = P::Load(b.Centre());
        const V ck = P::RunKey(c);
        V ring[8];
        unsigned differ = 0;
        for (int k = 0; k < 8; ++k) {
            ring[k] = P::Load(b.Ring(k));
            if (P::Distance(P::RunKey(ring[k]), ck) > limit) differ |= 1u << k;
        }
        const unsigned joined = Joined(differ);
        if (joined == 0) return false;
        out = Mean<P>(c, ring, joined);
        return true;
    }
    // Bit k: ring positions k .. k + 3 (modulo 8) all differ.
    static unsigned Joined(unsigned differ)
    {
        const unsigned twice = differ | (differ << 8);
        return twice & (twice >> 1) & (twice >> 2) & (twice >> 3) & 0xFFu;
    }
    template <class P>
    static typename P::V Mean(const typename P::V& c, const typename P::V ring[8], unsigned joined)
    {
        typename P::V sum = c * 8.0;
        int units = 2;
        for (int k = 0; k < 8; ++k) {
            if (!(joined & (1u << k))) continue;
            sum = sum + ring[k] + ring[(k + 1) & 7] + ring[(k + 2) & 7] + ring[(k + 3) & 7];
            ++units;
        }
        return sum / (4.0 * units);
    }
};

// The centre is averaged with every quadrant (two edge neighbours and the corner between them)
// whose two edge neighbours both differ from it (kDiffering) or both agree with it (the
// edge-preserving smoothing). Corners are never tested.
template <bool kDiffering>
struct QuadrantRule {
    static constexpr bool kParallel = kDiffering;
    template <class P>
    static double Limit(const KXImage* img, float strength)
    {
        return P::Limit(img->maxValue * strength);
    }
    template <class P>
    static bool Joins(const typename P::V& n, const typename P::V& ck, double limit)
    {
        // A neighbour equal to the centre never differs, also at threshold 0, so that strength 0
        // pulls in only what differs at all and a straight edge survives.
        const double d = P::Distance(P::QuadrantKey(n), ck);
        return kDiffering ? d >= limit && d > 0.0 : d <= limit;
    }
    template <class P, class Block>
    static bool Apply(const Block& b, double limit, typename P::V& out)
    {
        using V = typename P::V;
        const V c = P::Load(b.Centre());
        const V ck = P::QuadrantKey(c);
        const V n = P::Load(b.N()), w = P::Load(b.W()), e = P::Load(b.E()), s = P::Load(b.S());
        const bool jn = Joins<P>(n, ck, limit), jw = Joins<P>(w, ck, limit);
        const bool je = Joins<P>(e, ck, limit), js = Joins<P>(s, ck, limit);
        V sum = c;
        int count = 1;
        auto add = [&](bool joins, const V& e1, const V& e2, const auto* corner) {
            if (!joins) return;
            sum = sum + (e1 + e2 + P::Load(corner) * 0.5) * 0.4;
            ++count;
        };
        add(jn && jw, n, w, b.NW());
        add(jn && je, n, e, b.NE());
        add(jw && js, w, s, b.SW());
        add(je && js, e, s, b.SE());
        if (count == 1) return false;
        out = sum / (double)count;
        return true;
    }
};

// Moves each pixel toward the mean of its most similar pair of adjacent ring neighbours by at
// most the step s = 1 - white x strength (a step below 0 acts as 0, so nothing moves).
struct PairStepRule {
    static constexpr bool kParallel = false;
    template <class P>
    static double Limit(const KXImage* img, float strength)
    {
        const float s = 1.0f - img->maxValue * strength;
        return s > 0.0f ? (double)s : 0.0;
    }
    template <class P, class Block>
    static bool Apply(const Block& b, double step, double& out)
    {
        const double c = P::Load(b.Centre());
        const double pairs[4] = {P::Load(b.NW()) + P::Load(b.N()), P::Load(b.NE()) + P::Load(b.E()),
                                 P::Load(b.SW()) + P::Load(b.W()), P::Load(b.SE()) + P::Load(b.S())};
        int best = 0;
        double bestGap = std::fabs(pairs[0] - 2.0 * c);
        for (int i = 1; i < 4; ++i) {
            const double gap = std::fabs(pairs[i] - 2.0 * c);
            if (gap < bestGap) {
                bestGap = gap;
                best = i;
            }
        }
        const double m = pairs[best] / 2.0;
        if (std::fabs(m - c) > step)
            out = m > c ? c + step : c - step;
        else
            out = m;
        return true;
    }
};

// The frame rule of an outlier pass.
template <class P, class Rule>
struct OutlierRows : KX3x3NoRowState {
    double limit;
    void operator()(const KX3x3Block<typename P::T, P::C>& b, typename P::T* out, int) const
    {
        typename P::V v;
        if (Rule::template Apply<P>(b, limit, v)) P::Store(out, v);
    }
};

// The run rule on 8-bit colour: most pixels have no run of four differing neighbours and keep
// their value. Which neighbours differ is decided for a stretch of the row at once, in integers
// (a squared distance of 8-bit channels is an integer, exact in double as in int32, compared with
// the limit as the largest integer not above it); only pixels with a run go through the rule.
struct RunRowsU8 : KX3x3NoRowState {
    static constexpr int kStretch = 64;
    double limit;
    int lastX;                // the last column filtered
    int32_t below;            // a distance differs when above this
    int stretchEnd = -1;      // the pixels after the current stretch's
    int stretchStart = 0;
    uint8_t differ[kStretch];  // bit k: ring neighbour k differs

    RunRowsU8(double limit, int lastX) : limit(limit), lastX(lastX)
    {
        below = !(limit == limit) || limit >= 2147483647.0 ? INT32_MAX
                : limit < -1.0                              ? -1
                                                            : (int32_t)std::floor(limit);
    }
    void Row(int) { stretchEnd = -1; }

    static int32_t Distance(const uint8_t* a, const uint8_t* b)
    {
        int32_t d = 0;
        for (int c = 0; c < 3; ++c) d += ((int32_t)a[c] - b[c]) * ((int32_t)a[c] - b[c]);
        return d;
    }
    // The squared RGB distances of four pixels from their neighbours in one direction.
    static __m128i FourDistances(const uint8_t* centre, const uint8_t* neighbour)
    {
        const __m128i zero = _mm_setzero_si128(), rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre));
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbour));
        const __m128i dlo = _mm_and_si128(_mm_sub_epi16(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(c, zero)), rgb);
        const __m128i dhi = _mm_and_si128(_mm_sub_epi16(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(c, zero)), rgb);
        const __m128i slo = _mm_madd_epi16(dlo, dlo), shi = _mm_madd_epi16(dhi, dhi);  // r2+g2, b2 per pixel
        const __m128 lo = _mm_castsi128_ps(slo), hi = _mm_castsi128_ps(shi);
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_add_epi32(even, odd);
    }
    void Stretch(const KX3x3Block<uint8_t, 4>& b, int x)
    {
        stretchStart = x;
        stretchEnd = std::min(x + kStretch, lastX + 1);
        const int count = stretchEnd - x;
        const __m128i threshold = _mm_set1_epi32(below);
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const KX3x3Block<uint8_t, 4> q{b.up + 4 * i, b.mid + 4 * i, b.down + 4 * i};
            __m128i bits = _mm_setzero_si128();
            for (int k = 0; k < 8; ++k) {
                const __m128i over = _mm_cmpgt_epi32(FourDistances(q.mid, q.Ring(k)), threshold);
                bits = _mm_or_si128(bits, _mm_and_si128(over, _mm_set1_epi32(1 << k)));
            }
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(bits, bits), bits);
            const int four = _mm_cvtsi128_si32(bytes);
            std::memcpy(differ + i, &four, 4);
        }
        for (; i < count; ++i) {
            const KX3x3Block<uint8_t, 4> q{b.up + 4 * i, b.mid + 4 * i, b.down + 4 * i};
            unsigned bits = 0;
            for (int k = 0; k < 8; ++k) bits |= (unsigned)(Distance(q.Ring(k), q.mid) > below) << k;
            differ[i] = (uint8_t)bits;
        }
    }
    void operator()(const KX3x3Block<uint8_t, 4>& b, uint8_t* out, int x)
    {
        if (x >= stretchEnd) Stretch(b, x);
        const unsigned joined = RunRule::Joined(differ[x - stretchStart]);
        if (joined == 0) return;
        using P = Colour<uint8_t>;
        RGB ring[8];
        for (int k = 0; k < 8; ++k) ring[k] = P::Load(b.Ring(k));
        P::Store(out, RunRule::Mean<P>(P::Load(b.Centre()), ring, joined));
    }
};

// A pass: does nothing unless the image has the policy's layout and the scratch is a separate
// image of the same size, channel count and pixel type; then copies the image into the scratch
// and runs the rule over the interior.
template <class P, class Rule>
void OutlierPass(KXImage* image, KXImage* scratch, float strength)
{
    if (!image->data || !P::Fits(image) || scratch == image || KXIncompatibleSizeFormat(image, scratch)) return;
    const double limit = Rule::template Limit<P>(image, strength);
    KXCopyImage(scratch, image);
    if constexpr (std::is_same<P, Colour<uint8_t>>::value && std::is_same<Rule, RunRule>::value) {
        KX3x3Pass<uint8_t, 4>(image, scratch, true, RunRowsU8(limit, scratch->width - 2));
        return;
    }
    KX3x3Pass<typename P::T, P::C>(image, scratch, Rule::kParallel, OutlierRows<P, Rule>{{}, limit});
}

template <class Rule>
void ColourPass(KXImage* image, KXImage* scratch, float strength)
{
    KXWithPixelType(image->pixelType, [&](auto tag) {
        OutlierPass<Colour<typename decltype(tag)::type>, Rule>(image, scratch, strength);
    });
}

}  // namespace

void KXImage::RunDespeckleFloat(float strength, KXImage* scratch)
{
    OutlierPass<MonoFloat, RunRule>(this, scratch, strength);
}

void KXImage::RunDespeckleRGB(float strength, KXImage* scratch) { ColourPass<RunRule>(this, scratch, strength); }

void KXImage::QuadrantDespeckleFloat(float strength, KXImage* scratch)
{
    OutlierPass<MonoFloat, QuadrantRule<true>>(this, scratch, strength);
}

void KXImage::QuadrantDespeckleRGB(float strength, KXImage* scratch)
{
    ColourPass<QuadrantRule<true>>(this, scratch, strength);
}

void KXImage::QuadrantSmoothFloat(float strength, KXImage* scratch)
{
    OutlierPass<MonoFloat, QuadrantRule<false>>(this, scratch, strength);
}

void KXImage::PairStepSmoothFloat(float strength, KXImage* scratch)
{
    OutlierPass<MonoFloat, PairStepRule>(this, scratch, strength);
}
