// The hole fill of KXImage::FillHoles over all channels at once: shared weights, a streamed
// reduction, in-place levels, and the blurs of levels 0 and 1 computed only where they are used.
#include "imagelib/flow/kxholefill.h"

#include <algorithm>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxblur.h"
#include "imagelib/flow/kxholefill_parts.h"

using namespace kxholefill;

namespace {

// Level sizes of the pyramid: each side halved, never below 2, up to the first 2 x 2 level
// (the sizes of KXSingleChannelFill). Returns that level's number.
int LevelSizes(int w, int h, int* ws, int* hs)
{
    int L = 0;
    ws[0] = w;
    hs[0] = h;
    do {
        w = w / 2 > 2 ? w / 2 : 2;
        h = h / 2 > 2 ? h / 2 : 2;
        ++L;
        ws[L] = w;
        hs[L] = h;
    } while (w != 2 || h != 2);
    return L;
}

// 1 where the mask's first channel is not 0: the pixels to fill.
void MarkMissing(const KXImage* mask, uint8_t* out)
{
    const int w = mask->width, step = mask->channels;
    QNMP_ParallelRows(mask->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint8_t* o = out + (std::size_t)y * (std::size_t)w;
            KXWithPixelType(mask->pixelType, [&](auto tag) {
                using M = typename decltype(tag)::type;
                const M* m = mask->RowAs<M>(y);
                for (int x = 0; x < w; ++x) o[x] = m[(std::size_t)x * step] != (M)0 ? 1 : 0;
            });
        }
    });
}

// value = value / weight where the weight is not 0, every channel; elsewhere the level above
// read through `up`, or 0 at the top (no `up`).
void Normalise(KXImage* value, const KXImage* weight, const Upsampler* up)
{
    const int C = value->channels;
    QNMP_ParallelRows(value->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = value->RowAs<float>(y);
            const float* w = weight->RowAs<float>(y);
            const KXFillAxis ay = up ? up->Row(y) : KXFillAxis{0, 0, 0.0f};
            for (int x = 0; x < value->width; ++x, v += C) {
                if (w[x] != 0.0f) {
                    if (C == 4) {
                        KXStore4(v, KXLoad4(v) / KXSplat4(w[x]));
                    } else {
                        for (int c = 0; c < C; ++c) v[c] = v[c] / w[x];
                    }
                } else if (up) {
                    const KXFillAxis ax = up->Column(x);
                    if (C == 4) {  // the four channels at once, lane by lane the same arithmetic
                        const float* r0 = up->src->RowAs<float>(ay.i0);
                        const float* r1 = up->src->RowAs<float>(ay.i1);
                        const KXFloat4 s00 = KXLoad4(r0 + ax.i0 * 4), s10 = KXLoad4(r0 + ax.i1 * 4);
                        const KXFloat4 s01 = KXLoad4(r1 + ax.i0 * 4), s11 = KXLoad4(r1 + ax.i1 * 4);
                        KXStore4(v, FillLerp4(s00, s10, s01, s11, KXSplat4(ax.t), KXSplat4(ay.t)));
                    } else {
                        for (int c = 0; c < C; ++c) v[c] = up->At(ax, ay, c);
                    }
                } else {
                    for (int c = 0; c < C; ++c) v[c] = 0.0f;
                }
            }
        }
    });
}

}  // namespace

KXHoleFill::~KXHoleFill() { Free(); }

void KXHoleFill::Free()
{
    for (int k = 0; k < kMaxLevels; ++k) {
        delete value[k];
        delete weight[k];
        value[k] = weight[k] = nullptr;
    }
    FreeMemory(block.release());
    FreeMemory(missing.release());
    scratch = nullptr;
    scratchFloats = 0;
    width = height = channels = topLevel = 0;
}

void KXHoleFill::Prepare(int w, int h, int c)
{
    const std::size_t level0 = Level0ScratchFloats(w, h, c, QNMP_ThreadCount(h));
    if (w == width && h == height && c == channels && value[1] && level0 <= scratchFloats) return;
    Free();
    int ws[kMaxLevels], hs[kMaxLevels];
    const int L = LevelSizes(w, h, ws, hs);
    // the reductions' slots, later the level-0 fill's
    const std::size_t scratch = std::max(ReduceScratchFloats(w, h, c), level0);
    std::size_t total = scratch;
    for (int k = 1; k <= L; ++k)
        total += Lines((std::size_t)ws[k] * hs[k] * c) + Lines((std::size_t)ws[k] * hs[k]);
    block.Allocate(total + kLineFloats);
    float* p = AlignedToLine(block.get());
    for (int k = 1; k <= L; ++k) {
        value[k] = QN_NEW KXImage(p, ws[k], hs[k], c, kKXPixelFloat, 0);
        p += Lines((std::size_t)ws[k] * hs[k] * c);
        weight[k] = QN_NEW KXImage(p, ws[k], hs[k], 1, kKXPixelFloat, 0);
        p += Lines((std::size_t)ws[k] * hs[k]);
    }
    this->scratch = p;
    scratchFloats = scratch;
    width = w;
    height = h;
    channels = c;
    topLevel = L;
}

void KXHoleFill::Fill(KXImage* img, const KXImage* mask, QNIdleAndProgressClass* progress)
{
    if (!img || !mask || mask->width != img->width || mask->height != img->height) return;
    if (!img->data || !mask->data || img->width <= 0 || img->height <= 0 || img->channels < 1) return;
    auto working = [](int t) { return t == kKXPixelU8 || t == kKXPixelU16 || t == kKXPixelFloat; };
    if (!working(img->pixelType) || !working(mask->pixelType) || mask->channels != 1) return;
    Prepare(img->width, img->height, img->channels);
    QNIdleAndProgressClass P(progress);
    const int L = topLevel;
    double total = (double)width * (double)height, done = 0.0;
    for (int d = 1; d <= L; ++d) total += (double)value[d]->width * (double)value[d]->height;

    // An 8-bit mask is its own plane of holes (any byte but 0 marks one); others are marked.
    const bool mark = mask->pixelType != kKXPixelU8;
    if (mark && !missing.get()) missing.Allocate((std::size_t)width * (std::size_t)height);
    KXImage marked(mark ? missing.get() : nullptr, width, height, 1, kKXPixelU8, 0);
    const KXImage* miss = mark ? &marked : mask;
    if (mark) MarkMissing(mask, missing.get());
    ReduceLevel0(img, miss, value[1], weight[1], scratch, scratchFloats, &P);
    for (int k = 1; k < L; ++k)
        ReduceLevel(value[k], weight[k], value[k + 1], weight[k + 1], scratch, scratchFloats, &P);
    P.Idle();

    // From the top: each level takes value / weight where it can (the top level 0 elsewhere, the
    // others the level above), is blurred and read by the level below.
    Normalise(value[L], weight[L], nullptr);
    for (int d = L; d >= 1; --d) {
        // level 1's weights are spent once it is normalised: their block marks what level 0 reads
        if (d == 1)
            BlurLevel1ForHoles(value[1], weight[1]->data, miss, width, height, scratch, scratchFloats, &P);
        else
            value[d]->BlurGaussian(kPullRadius, 0, &P);
        P.Idle();
        if (d > 1) {
            const KXImage* above = value[d];
            const int w = value[d - 1]->width, h = value[d - 1]->height;
            const Upsampler up(above, w, h);
            Normalise(value[d - 1], weight[d - 1], &up);
        }
        done += (double)value[d]->width * (double)value[d]->height;
        P.ProgressIdle((float)(done / total));
    }
    FillLevel0(img, miss, value[1], scratch, scratchFloats, &P);
    P.ProgressIdle(1.0f);
}

void KXImage::FillHoles(const KXImage* mask, QNIdleAndProgressClass* progress)
{
    KXHoleFill fill;
    fill.Fill(this, mask, progress);
}

void KXImage::FillHoles(const KXImage* mask, QNIdleAndProgressClass* progress, KXHoleFill* workspace)
{
    if (!workspace) {
        FillHoles(mask, progress);
        return;
    }
    workspace->Fill(this, mask, progress);
}
