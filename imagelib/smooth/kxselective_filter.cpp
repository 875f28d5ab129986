// The selective filter by kind: the selective means and median, the one-sided neighbour means
// (each pixel averaged with its slightly brighter, or slightly darker, neighbours) alone or in
// either order, and the outlier push. All read the image as 1 float per pixel but the selective
// means and median, which filter 4-channel images as colour.
#include <cmath>

#include "imagelib/smooth/kxselective_frame.h"

namespace {

// Which side of the centre a one-sided mean takes: d is how far a neighbour lies on that side.
struct BrighterSide {
    static float D(float n, float v) { return n - v; }
};
struct DarkerSide {
    static float D(float n, float v) { return v - n; }
};

// The mean of the centre v and every neighbour with 0 <= d <= t (1 - v / 255), where d is the
// neighbour's distance on the rule's side, multiplied by m(n) when it is positive. A low mask
// therefore widens the selection: a neighbour with mask 0 qualifies whenever it lies on the side.
template <class Side>
struct OneSidedRule : KXSelectiveMaskRows {
    float t;

    void operator()(const KX3x3Block<float, 1>& b, float* out, int x)
    {
        float m[9];
        if (!Load(x, kKXSelectiveMonoGate, m)) return;
        const float v = *b.Centre();
        const float w = t * (1.0f - v / 255.0f);
        float sum = 0.0f;
        int count = 0;
        for (int i = 0; i < 9; ++i) {
            const float n = *b.Cell(i);
            if (i != 4) {
                float d = Side::D(n, v);
                if (d > 0.0f) d *= m[i];  // m is 1 without a mask
                if (!(d >= 0.0f && d <= w)) continue;
            }
            sum += n;
            ++count;
        }
        *out = sum / (float)count;
    }
};

template <class Side>
void OneSidedBand(KXImage* image, int first, int last, const KXImage* scratch, float t, const KXImage* mask)
{
    const KXSelectiveInputs in = KXCheckSelectiveInputs(image, scratch, mask);
    if (!in.usable) return;
    KX3x3Band<float, 1>(image, scratch, first, last, OneSidedRule<Side>{{in.mask}, t});
}

// The outlier push. The candidates are the centre v and every neighbour n with |n - v| above
// the limit (t m(n) with a mask, t x 255 without). With at least two of them and a spread
// between their minimum and maximum, v moves toward the maximum when it lies below their
// mid-range, v + s (max - v), toward the minimum when above it, v - s (v - min), and stays at
// it. With a mask the strength is s m(E).
struct OutlierPushRule : KXSelectiveMaskRows {
    float t;
    float s;

    void operator()(const KX3x3Block<float, 1>& b, float* out, int x)
    {
        float m[9];
        if (!Load(x, kKXSelectiveMonoGate, m)) return;
        const float v = *b.Centre();
        const float strength = mask ? s * m[5] : s;
        float lo = v, hi = v;
        int count = 1;
        for (int i = 0; i < 9; ++i) {
            if (i == 4) continue;
            const float n = *b.Cell(i);
            const float limit = mask ? t * m[i] : t * 255.0f;
            if (!(std::fabs(n - v) > limit)) continue;
            if (n < lo) lo = n;
            if (n > hi) hi = n;
            ++count;
        }
        if (count < 2 || lo == hi) return;
        const float mid = (lo + hi) / 2.0f;
        if (v < mid)
            *out = v + strength * (hi - v);
        else if (v > mid)
            *out = v - strength * (v - lo);
    }
};

void OutlierPushStep(KXSelectivePass& p, float strength)
{
    KXCopyImage(p.scratch, p.args.image);
    KX3x3Pass<float, 1>(p.args.image, p.scratch, false, OutlierPushRule{{p.args.mask}, *p.args.threshold, strength});
}

}  // namespace

void KXImage::BrighterNeighbourMean(int first, int last, const KXImage* scratch, float threshold, const KXImage* mask)
{
    OneSidedBand<BrighterSide>(this, first, last, scratch, threshold, mask);
}

void BrighterNeighbourMeanRows(int, bool, int first, int last, void* args)
{
    const KXSelectiveRowArgs* a = static_cast<const KXSelectiveRowArgs*>(args);
    a->image->BrighterNeighbourMean(first, last, a->scratch, *a->threshold, a->mask);
}

void DarkerNeighbourMeanRows(int, bool, int first, int last, void* args)
{
    const KXSelectiveRowArgs* a = static_cast<const KXSelectiveRowArgs*>(args);
    OneSidedBand<DarkerSide>(a->image, first, last, a->scratch, *a->threshold, a->mask);
}

void KXImage::SelectiveFilter(KXImage* scratch, int kind, int passes, float tolerance, float strength,
                              const KXImage* mask, QNIdleAndProgressClass* progress)
{
    // A KXErr of a pass (6 on abort, 5 from the dispatcher) passes through unchanged.
    auto run = [&](auto pass) { KXSelectivePasses(this, scratch, passes, tolerance, mask, progress, pass); };
    switch (kind) {
    case 1:
    case 2:
    case 3: SelectiveSmooth(scratch, kind, passes, tolerance, mask, progress); break;
    case 4: run([](KXSelectivePass& p) { p.Step(BrighterNeighbourMeanRows); }); break;
    case 5: run([](KXSelectivePass& p) { p.Step(DarkerNeighbourMeanRows); }); break;
    case 6:
        run([](KXSelectivePass& p) {
            p.Step(BrighterNeighbourMeanRows);
            p.Step(DarkerNeighbourMeanRows);
        });
        break;
    case 7:
        run([](KXSelectivePass& p) {
            p.Step(DarkerNeighbourMeanRows);
            p.Step(BrighterNeighbourMeanRows);
        });
        break;
    case 8: run([strength](KXSelectivePass& p) { OutlierPushStep(p, strength); }); break;
    default: break;
    }
}
