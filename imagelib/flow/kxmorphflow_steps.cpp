// The per-level steps of a morph-flow computation.
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/flow/kxmorphflow.h"

namespace {

// A corner-aligned sample position: integer part and fraction, the last cell closed at its end.
inline void GridPosition(float pos, int size, int* index, float* fraction)
{
    // With a size of 4, position 3 gives index 2 and fraction 1, so callers can read index + 1
    // without leaving the image.
    const KXCell<float> c = KXCellAt<KXCellTrusted, float>(pos, size);
    *index = c.i0;
    *fraction = c.f;
}

}  // namespace

// Puts the mean vectors into the flow where there is weight and keeps the flow elsewhere, which is
// how the values upsampled from the coarser level survive in the gaps. Compute calls it again
// after the last blur of level 0 to restore the given vectors.
void KXMorphFlow::NormalizeIntoFlow(int level)
{
    KXImage* f = flow[level];
    const KXImage* v = vectors[level];
    const KXImage* wt = weights[level];
    const int w = f->width;
    QNMP_ParallelRows(f->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* fr = f->RowAs<float>(y);
            const float* vr = v->RowAs<const float>(y);
            const float* wr = wt->RowAs<const float>(y);
            for (int x = 0; x < w; ++x) {
                if (wr[x] != 0.0f) {
                    fr[2 * x] = vr[2 * x] / wr[x];
                    fr[2 * x + 1] = vr[2 * x + 1] / wr[x];
                }
            }
        }
    });
}

// Vectors, corner weights and counts were blurred alike, so these quotients are local means: the
// mean vector and the mean bilinear share. Where the count is 0 nothing is divided, and Blend
// skips those pixels by the same test.
void KXMorphFlow::DivideByWeight(int level, KXImage* blendWeight)
{
    KXImage* v = vectors[level];
    const KXImage* wt = weights[level];
    const int w = v->width;
    QNMP_ParallelRows(v->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* vr = v->RowAs<float>(y);
            float* tr = blendWeight->RowAs<float>(y);
            const float* wr = wt->RowAs<const float>(y);
            for (int x = 0; x < w; ++x) {
                if (wr[x] > 0.0f) {
                    vr[2 * x] /= wr[x];
                    vr[2 * x + 1] /= wr[x];
                    tr[x] /= wr[x];
                }
            }
        }
    });
}

// Moves the flow toward the mean vector by the blend weight: with weight 0.5, a flow of 2 and a
// vector of 6 give 4, and a second call gives 5. Compute has doubled the weight by then, so it may
// exceed 1 and carry the flow past the vector.
void KXMorphFlow::Blend(int level, const KXImage* blendWeight)
{
    KXImage* f = flow[level];
    const KXImage* v = vectors[level];
    const KXImage* wt = weights[level];
    const int w = f->width;
    QNMP_ParallelRows(f->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* fr = f->RowAs<float>(y);
            const float* vr = v->RowAs<const float>(y);
            const float* tr = blendWeight->RowAs<const float>(y);
            const float* wr = wt->RowAs<const float>(y);
            for (int x = 0; x < w; ++x) {
                if (wr[x] > 0.0f) {
                    fr[2 * x] = fr[2 * x] + tr[x] * (vr[2 * x] - fr[2 * x]);
                    fr[2 * x + 1] = fr[2 * x + 1] + tr[x] * (vr[2 * x + 1] - fr[2 * x + 1]);
                }
            }
        }
    });
}

// Overwrites the next finer level with this one, stretched corner to corner. The vectors are not
// multiplied by the size ratio, because they are in level-0 pixels at both levels.
void KXMorphFlow::Upsample(int level)
{
    const KXImage* src = flow[level];
    KXImage* dst = flow[level - 1];
    if (src->pixelType != kKXPixelFloat || dst->pixelType != kKXPixelFloat || src->channels != dst->channels)
        throw kKXErrInput;
    const int ch = dst->channels;
    // From 5 to 9 columns the factor is 4 / 8 = 0.5, so column 3 reads position 1.5, halfway
    // between source columns 1 and 2.
    const float fx = (float)(src->width - 1) / (float)(dst->width - 1);
    const float fy = (float)(src->height - 1) / (float)(dst->height - 1);
    const int w = dst->width;
    QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            int iy;
            float ty;
            GridPosition(fy * (float)y, src->height, &iy, &ty);
            const float* r0 = src->RowAs<const float>(iy);
            const float* r1 = src->RowAs<const float>(iy + 1);
            float* out = dst->RowAs<float>(y);
            for (int x = 0; x < w; ++x) {
                int ix;
                float tx;
                GridPosition(fx * (float)x, src->width, &ix, &tx);
                for (int c = 0; c < ch; ++c) {
                    const float s00 = r0[ix * ch + c], s10 = r0[(ix + 1) * ch + c];
                    const float s01 = r1[ix * ch + c], s11 = r1[(ix + 1) * ch + c];
                    const float a = s00 + tx * (s10 - s00);
                    const float b = s01 + tx * (s11 - s01);
                    out[x * ch + c] = a + ty * (b - a);
                }
            }
        }
    });
}

// Spreads the level-0 vectors over a coarser level. It only adds, so Compute clears the three
// target images first, and the level must be above 0 because `vectors[0]` and `weights[0]` are the
// source.
void KXMorphFlow::Splat(int level, KXImage* blendWeight)
{
    const KXImage* v0 = vectors[0];
    const KXImage* w0 = weights[0];
    KXImage* v = vectors[level];
    KXImage* wt = weights[level];
    const float sx = (float)(v->width - 1) / (float)(width - 1);
    const float sy = (float)(v->height - 1) / (float)(height - 1);
    // One band: many level-0 rows add into the same coarse pixels.
    QNMP_ParallelRows(
        height,
        [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                int r;
                float f;
                GridPosition((float)y * sy, v->height, &r, &f);
                const float* vr = v0->RowAs<const float>(y);
                const float* wr = w0->RowAs<const float>(y);
                for (int x = 0; x < width; ++x) {
                    if (wr[x] == 0.0f) continue;
                    int c;
                    float g;
                    GridPosition((float)x * sx, v->width, &c, &g);
                    // Shares of the upper-left, upper-right, lower-left and lower-right pixel,
                    // adding up to 1: g = 0.25 and f = 0.5 give 0.375, 0.125, 0.375 and 0.125.
                    const float corner[4] = {(1 - g) * (1 - f), g * (1 - f), (1 - g) * f, g * f};
                    for (int k = 0; k < 4; ++k) {
                        // The low bit of k steps one column right, the high bit one row down,
                        // matching the order of `corner`.
                        const int px = c + (k & 1), py = r + (k >> 1);
                        // Only the blend weight takes the bilinear share. The vector goes in full
                        // to all four pixels with a count of 1, so that dividing by the count
                        // yields a plain mean.
                        blendWeight->RowAs<float>(py)[px] += corner[k];
                        wt->RowAs<float>(py)[px] += 1.0f;
                        float* p = v->RowAs<float>(py) + 2 * px;
                        p[0] += vr[2 * x];
                        p[1] += vr[2 * x + 1];
                    }
                }
            }
        },
        1);
}
