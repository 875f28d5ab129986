// Fields built from homographies: displacement fields (2-channel float flows), their differences
// and compositions, and uv maps. Every pixel (x, y) stands for the point (x, y); rows are logical.
#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/core/qnmp.h"
#include "imagelib/projective/kxhomography.h"

namespace {

bool IsField(const KXImage* img, int channels)
{
    return img && img->data && img->pixelType == kKXPixelFloat && img->channels == channels;
}

// What each field holds at one pixel; the matrices are the band's own copies.
struct DisplacementRule {
    KXMatrix3 h;
    void At(int x, int y, float* out) const
    {
        double X, Y;
        KXMapPoint(h, x, y, &X, &Y);
        out[0] = (float)(X - x);
        out[1] = (float)(Y - y);
    }
};

struct DifferenceRule {
    KXMatrix3 a, b;
    void At(int x, int y, float* out) const
    {
        double ax, ay, bx, by;
        KXMapPoint(a, x, y, &ax, &ay);
        KXMapPoint(b, x, y, &bx, &by);
        out[0] = (float)(bx - ax);
        out[1] = (float)(by - ay);
    }
};

struct ComposedRule {
    KXMatrix3 a, b;
    void At(int x, int y, float* out) const
    {
        double px, py, qx, qy;
        KXMapPoint(a, x, y, &px, &py);
        KXMapPoint(b, (float)px, (float)py, &qx, &qy);  // the intermediate point is a float point
        out[0] = (float)(x - qx);
        out[1] = (float)(y - qy);
    }
};

template <class Rule>
void FillRows(KXImage* field, const Rule& rule, int first, int last)
{
    for (int y = first; y <= last; ++y) {
        float* out = field->RowAs<float>(y);
        for (int x = 0; x < field->width; ++x, out += 2) rule.At(x, y, out);
    }
}

#if defined(__SSE2__)
// The displacement rows with X and Y side by side in two double lanes: each lane does
// KXMapPoint's products, sums and division in their order, and one conversion rounds both.
template <>
void FillRows<DisplacementRule>(KXImage* field, const DisplacementRule& rule, int first, int last)
{
    const float* m = rule.h.m;
    const __m128d m01 = _mm_setr_pd(m[0], m[1]), m34 = _mm_setr_pd(m[3], m[4]), m67 = _mm_setr_pd(m[6], m[7]);
    for (int y = first; y <= last; ++y) {
        float* out = field->RowAs<float>(y);
        const double dy = y;
        const __m128d yv = _mm_set1_pd(dy);
        const __m128d yProducts = _mm_mul_pd(yv, m34);
        const double yw = dy * m[5];
        for (int x = 0; x < field->width; ++x, out += 2) {
            const double dx = x;
            const __m128d xv = _mm_set1_pd(dx);
            const double w = dx * m[2] + yw + m[8];
            const __m128d p = _mm_div_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(xv, m01), yProducts), m67), _mm_set1_pd(w));
            const __m128d d = _mm_sub_pd(p, _mm_setr_pd(dx, dy));
            _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(d));
        }
    }
}
#endif

// The band record of the parallel builders: the field and the pair whose matrices it fills from.
struct HomographyFieldArgs {
    KXImage* field;
    const KXHomographyPair* pair;
    std::atomic<int>* error;
};

template <class Rule>
Rule RuleOf(const KXHomographyPair& pair);
template <>
DisplacementRule RuleOf<DisplacementRule>(const KXHomographyPair& pair)
{
    return DisplacementRule{pair.first};
}
template <>
DifferenceRule RuleOf<DifferenceRule>(const KXHomographyPair& pair)
{
    return DifferenceRule{pair.first, pair.second};
}

template <class Rule>
void HomographyFieldRows(int, bool, int first, int last, void* record)
{
    const HomographyFieldArgs& args = *static_cast<const HomographyFieldArgs*>(record);
    try {
        const Rule rule = RuleOf<Rule>(*args.pair);  // the matrices in locals before the loops
        FillRows(args.field, rule, first, last);
    } catch (KXErr e) {
        args.error->store(e);
    }
}

template <class Rule>
void DispatchField(KXImage* field, const KXHomographyPair* pair)
{
    std::atomic<int> error{0};
    HomographyFieldArgs args{field, pair, &error};
    try {
        QNMP_Dispatch(QNMP_ThreadCount(field->height), field->height, HomographyFieldRows<Rule>, &args);
    } catch (KXErr e) {
        error.store(e);
    }
    KXThrowIfError(error.load());
}

}  // namespace

void KXImage::SetHomographyDisplacement(const KXMatrix3* h, KXHomographyPair* pair)
{
    if (!pair || !IsField(this, 2)) return;
    pair->first = *h;
    DispatchField<DisplacementRule>(this, pair);
}

void KXImage::SetHomographyDifference(const KXMatrix3* a, const KXMatrix3* b, KXHomographyPair* pair)
{
    if (!pair || !IsField(this, 2)) return;
    pair->first = *a;
    pair->second = *b;
    DispatchField<DifferenceRule>(this, pair);
}

void KXHomographyPair::SetDisplacementSerial(KXImage* field, const KXMatrix3* h) const
{
    if (!IsField(field, 2)) return;
    FillRows(field, DisplacementRule{*h}, 0, field->height - 1);
}

void KXHomographyPair::SetComposedDisplacement(KXImage* field, const KXMatrix3* a, const KXMatrix3* b) const
{
    if (!IsField(field, 2)) return;
    FillRows(field, ComposedRule{*a, *b}, 0, field->height - 1);
}

void KXHomographyPair::SetUVMap(KXImage* uv, const KXMatrix3* h, float amount) const
{
    // The map divides by width - 1 and height - 1.
    if (!IsField(uv, 4) || uv->width < 2 || uv->height < 2) return;
    const DisplacementRule displacement{*h};
    const float wm1 = (float)(uv->width - 1), hm1 = (float)(uv->height - 1);
    for (int y = 0; y < uv->height; ++y) {
        float* out = uv->RowAs<float>(y);
        for (int x = 0; x < uv->width; ++x, out += 4) {
            float d[2];
            displacement.At(x, y, d);
            // Each product rounded to a float before it is taken from the position.
            float u = (float)x - amount * d[0];
            float v = (float)y - amount * d[1];
            float valid = 1.0f;
            if (u < 0.0f || v < 0.0f || u > wm1 || v > hm1) {
                valid = 0.0f;
                u = u < 0.0f ? 0.0f : (u > wm1 ? wm1 : u);
                v = v < 0.0f ? 0.0f : (v > hm1 ? hm1 : v);
            }
            out[0] = u / wm1;
            out[1] = v / hm1;
            out[2] = valid;
            out[3] = valid;
        }
    }
}
