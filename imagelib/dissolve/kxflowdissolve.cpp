// The flow dissolve's entry, its mode table and the flow-consistency matte of mode 4.
#include "imagelib/dissolve/kxflowdissolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxbilinearsample.h"
#include "imagelib/dissolve/kxpyramid.h"
#include "imagelib/flow/kxzeroflowborder.h"
#include "imagelib/mesh/kxmeshwarp.h"

namespace {

void Refuse() { std::fputs("KXFlowDissolve what?\n", stderr); }

bool AtLeast2x2(const KXImage* img) { return img->data && img->width >= 2 && img->height >= 2; }

bool Rgba8(const KXImage* img) { return img->pixelType == kKXPixelU8 && img->channels == 4; }

bool SameSize(const KXImage* p, const KXImage* q) { return p->width == q->width && p->height == q->height; }

// A flow a mode can read: float, two components or more.
bool IsFlow(const KXImage* f) { return f->pixelType == kKXPixelFloat && f->channels >= 2; }

// What the mode needs of its images, beyond the entry's checks.
bool ModeArgumentsFit(int mode, const KXImage* out, const KXImage* a, const KXImage* flowA, const KXImage* b,
                      const KXImage* flowB)
{
    if (!out || !out->data) return false;
    switch (mode) {
    case 0:
    case 1: {
        // The copy or warp of either frame lands in out's top left.
        for (const KXImage* f : {a, b})
            if (f->width > out->width || f->height > out->height || f->channels != out->channels) return false;
        return mode == 0 || ((!flowA || IsFlow(flowA)) && (!flowB || IsFlow(flowB)));
    }
    case 2:
    case 3:
    case 4:
    case 5:
        if (!Rgba8(out) || !Rgba8(a) || !Rgba8(b) || !SameSize(out, a) || !SameSize(a, b)) return false;
        return mode == 2 || (flowA && flowB && IsFlow(flowA) && IsFlow(flowB));
    case 6:
        return SameSize(out, a) && out->channels >= a->channels &&
               (out->pixelType == kKXPixelU8 || out->pixelType == kKXPixelU16) && SameSize(a, b) &&
               b->channels == a->channels;
    default:
        return true;
    }
}

// The warp every mode uses: bilinear samples, no mip-map, no merge, no supersampling.
void Warp(KXImage* target, const KXImage* source, KXImage* flow, float amount, int accumulate)
{
    // The warp only reads its source.
    KXMeshWarp(target, const_cast<KXImage*>(source), flow, 1, 0, accumulate, nullptr, 1.0f, 1, 0, 0, amount);
}

// A 4-channel 8-bit frame of A's size, cleared: the warps leave uncovered pixels as they are.
KXImagePtr NewWarpTarget(const KXImage* a)
{
    KXImagePtr img(QN_NEW KXImage(0, a->width, a->height, 4, kKXPixelU8, 0));
    if (img->error != 0) throw static_cast<KXErr>(img->error);
    KXImage::Clear(img.get());
    return img;
}

// out = P + w(x, y) (Q - P) over channels 0..3 of out's pixels, rounded to bytes; w is the weight
// of Q.
template <class Weight>
void Mix(KXImage* out, const KXImage* p, const KXImage* q, const Weight& weight)
{
    const int w = out->width;
    QNMP_ParallelRows(out->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const uint8_t* rp = p->Row(y);
            const uint8_t* rq = q->Row(y);
            uint8_t* ro = out->Row(y);
            for (int x = 0; x < w; ++x) {
                const float k = weight(x, y);
                for (int c = 0; c < 4; ++c) {
                    const float vp = rp[4 * x + c], vq = rq[4 * x + c];
                    ro[4 * x + c] = KXRoundLowU8(vp + k * (vq - vp));
                }
            }
        }
    });
}

// How well flow B brings every pixel of flow A's grid back to where it started: 1 within lo
// pixels, 0 beyond hi, falling linearly in between. The last column and row, and pixels whose
// vector leaves the grid, are inconsistent.
void FlowConsistency(KXImage* m2, const KXImage* flowA, const KXImage* flowB, float lo, float hi)
{
    const int W = flowA->width, H = flowA->height;
    const float lo2 = lo * lo, hi2 = hi * hi;
    QNMP_ParallelRows(H, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* m = m2->RowAs<float>(y);
            const uint8_t* row = flowA->Row(y);
            for (int x = 0; x < W; ++x) {
                m[x] = 0.0f;
                if (x >= W - 1 || y >= H - 1) continue;
                const float* uv = reinterpret_cast<const float*>(row + (ptrdiff_t)x * flowA->bytesPerPixel);
                const float X = (float)x + uv[0], Y = (float)y + uv[1];
                // Written so that a landing point that is not a number counts as off the grid.
                if (!(X >= 0.0f && X < (float)(W - 1) && Y >= 0.0f && Y < (float)(H - 1))) continue;
                const KXLerpAxis ax = KXLerpAxisAt(X, flowB->width), ay = KXLerpAxisAt(Y, flowB->height);
                const float bu = KXBilinearRead(*flowB, ax, ay, 0), bv = KXBilinearRead(*flowB, ax, ay, 1);
                const float dx = (float)x - (X + bu), dy = (float)y - (Y + bv);
                const float d2 = dx * dx + dy * dy;
                if (d2 < lo2)
                    m[x] = 1.0f;
                else if (d2 > hi2)
                    m[x] = 0.0f;
                else
                    m[x] = std::min(1.0f, std::max(0.0f, 1.0f - (std::sqrt(d2) - lo) / (hi - lo)));
            }
        }
    });
}

// The weight of WB for a consistency m at time t: a fade over all of [0, 1] when m is 1, a cut
// at 0.5 when it is 0, a fade narrowed around 0.5 in between.
float ConsistencyWeight(float m, float t)
{
    float lo, hi;
    if (m >= 1.0f) {
        lo = 0.0f;
        hi = 1.0f;
    } else if (m <= 0.0f) {
        lo = hi = 0.5f;
    } else {
        lo = (1.0f - m) / 2.0f;
        hi = 1.0f - (1.0f - m) / 2.0f;
    }
    if (t <= lo) return 1.0f;
    if (t >= hi) return 0.0f;
    return 1.0f - (t - lo) / (hi - lo);
}

void ConsistencyDissolve(KXImage* out, const KXImage* a, KXImage* flowA, float t, const KXImage* b, KXImage* flowB)
{
    KXImagePtr wa = NewWarpTarget(a), wb = NewWarpTarget(a);
    KXImagePtr m1 = KXNewWorkImage(flowA->width, flowA->height, 1, kKXPixelFloat);
    KXImagePtr m2 = KXNewWorkImage(flowA->width, flowA->height, 1, kKXPixelFloat);
    m2->FillFloat(0.0f);
    m1->FillFloat(0.0f);
    const float sx = (float)(flowA->width - 1) / (float)(a->width - 1);
    const float sy = (float)(flowA->height - 1) / (float)(a->height - 1);
    const int W = flowA->width;
    const float lo = (float)W / 320.0f;
    const float hi = (float)(12 * (int64_t)W / 320);
    Warp(wa.get(), a, flowA, 1.0f - t, 0);
    Warp(wb.get(), b, flowB, t, 0);
    FlowConsistency(m2.get(), flowA, flowB, lo, hi);
    Warp(m1.get(), m2.get(), flowA, 1.0f - t, 1);
    m1->BlurGaussian(4.0f, 0);
    const KXImage& m = *m1;
    Mix(out, wa.get(), wb.get(),
        [&](int x, int y) { return ConsistencyWeight(KXBilinearSample(m, sx * (float)x, sy * (float)y, 0), t); });
}

void PyramidDissolve(KXImage* out, const KXImage* a, const KXImage* b, float t, int channels)
{
    std::unique_ptr<LaplacePyramid> la(QN_NEW LaplacePyramid(a->width, a->height));
    std::unique_ptr<LaplacePyramid> lb(QN_NEW LaplacePyramid(b->width, b->height));
    std::unique_ptr<GaussStepOneDPyramid> s(QN_NEW GaussStepOneDPyramid(std::min(a->width, a->height)));
    for (int c = 0; c < channels; ++c) {
        la->Build(a, c);
        lb->Build(b, c);
        KXBlendLaplacePyramids(out, c, la.get(), lb.get(), s.get(), t);
    }
}

KXImagePtr CopyOf(const KXImage* src, const KXImage* format)
{
    KXImagePtr img = KXNewWorkImage(format->width, format->height, format->channels, format->pixelType);
    KXImage::CopyRegion(img.get(), 0, 0, src, 0, 0, src->width, src->height);
    return img;
}

void RunMode(int mode, KXImage* out, const KXImage* a, KXImage* flowA, float t, const KXImage* b, KXImage* flowB)
{
    switch (mode) {
    case 0: {
        const KXImage* f = t < 0.5f ? b : a;
        KXImage::CopyRegion(out, 0, 0, f, 0, 0, f->width, f->height);
        break;
    }
    case 1:
        if (t < 0.5f) {
            if (flowB) Warp(out, b, flowB, t, 0);
        } else if (flowA) {
            Warp(out, a, flowA, 1.0f - t, 0);
        }
        break;
    case 2:
        Mix(out, a, b, [k = 1.0f - t](int, int) { return k; });
        break;
    case 3: {
        KXImagePtr wa = NewWarpTarget(a), wb = NewWarpTarget(a);
        Warp(wa.get(), a, flowA, 1.0f - t, 0);
        Warp(wb.get(), b, flowB, t, 0);
        Mix(out, wa.get(), wb.get(), [k = 1.0f - t](int, int) { return k; });
        break;
    }
    case 4:
        ConsistencyDissolve(out, a, flowA, t, b, flowB);
        break;
    case 5: {
        KXImagePtr wa = NewWarpTarget(a), wb = NewWarpTarget(a);
        Warp(wa.get(), a, flowA, 1.0f - t, 0);
        Warp(wb.get(), b, flowB, t, 0);
        PyramidDissolve(out, wa.get(), wb.get(), std::min(1.0f, std::max(0.0f, t)), 4);
        break;
    }
    case 6: {
        KXImagePtr ca = CopyOf(a, a), cb = CopyOf(b, a);
        PyramidDissolve(out, ca.get(), cb.get(), std::min(1.0f, std::max(0.0f, t)), a->channels);
        break;
    }
    default:
        break;
    }
}

}  // namespace

void KXFlowDissolve(KXImage* out, const KXImage* a, KXImage* flowA, float t, const KXImage* b, KXImage* flowB,
                    int mode)
{
    if (a && a->pixelType != kKXPixelU8) {
        std::fputs("KXFlowDissolve only supports unsigned char\n", stderr);
        return;
    }
    if (!flowA && !flowB && mode != 0) {
        Refuse();
        return;
    }
    if (!a || !b || !AtLeast2x2(a) || !AtLeast2x2(b) || (flowA && !AtLeast2x2(flowA)) ||
        (flowB && !AtLeast2x2(flowB)) || !ModeArgumentsFit(mode, out, a, flowA, b, flowB)) {
        Refuse();
        return;
    }
    if (flowA) KXZeroFlowBorder(flowA);
    if (flowB) KXZeroFlowBorder(flowB);
    try {
        RunMode(mode, out, a, flowA, t, b, flowB);
    } catch (...) {
        throw kKXErrMemory;
    }
}
