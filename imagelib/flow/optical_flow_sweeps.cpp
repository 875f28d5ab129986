// Propagation sweeps: four passes over one level (left to right, right to left, top to bottom,
// bottom to top) in which a pixel takes over the vector of the pixel it comes from whenever that
// vector matches its 3x3 neighbourhood better. Each pass runs along its lines in order, so a good
// vector can travel a whole row or column in one pass; lines are independent and run in bands.
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/flow/optical_flow.h"

namespace {

struct SweepLevel {
    const KXImage* A;
    const KXImage* B;
    KXImage* F;
    const KXImage* firstMask;   // null without masks
    const KXImage* secondMask;
    int w, h;

    float* Vec(int x, int y) const { return F->RowAs<float>(y) + 2 * x; }

    // Where the second frame is read for vector (u, v) at (x, y); false when not usable.
    bool Split(int x, int y, float u, float v, int* ix, int* iy, float* fx, float* fy) const
    {
        const float px = (float)x - u, py = (float)y - v;
        if (!(px <= (float)(w - 2) && py <= (float)(h - 2))) return false;  // NaN fails here
        if (px == (float)(w - 2)) {
            *ix = w - 3;
            *fx = 1.0f;
        } else {
            *ix = KXTruncInt32(px);
            *fx = px - (float)*ix;
        }
        if (py == (float)(h - 2)) {
            *iy = h - 3;
            *fy = 1.0f;
        } else {
            *iy = KXTruncInt32(py);
            *fy = py - (float)*iy;
        }
        return *ix > 0 && *iy > 0;
    }

    bool SecondMaskFull(int ix, int iy) const
    {
        if (!secondMask) return true;
        for (int j = -1; j <= 2; ++j) {
            const float* m = secondMask->RowAs<float>(iy + j);
            for (int i = -1; i <= 2; ++i)
                if (!(m[ix + i] >= 0.95f)) return false;
        }
        return true;
    }

    bool FirstMaskFull(int x, int y) const
    {
        if (!firstMask) return true;
        for (int j = -1; j <= 1; ++j) {
            const float* m = firstMask->RowAs<float>(y + j);
            for (int i = -1; i <= 1; ++i)
                if (!(m[x + i] >= 0.95f)) return false;
        }
        return true;
    }

    float PatchDistance(int x, int y, int ix, int iy, float fx, float fy) const
    {
        float dist = 0.0f;
        for (int j = -1; j <= 1; ++j) {
            const float* b0 = B->RowAs<float>(iy + j);
            const float* b1 = B->RowAs<float>(iy + j + 1);
            const float* a = A->RowAs<float>(y + j);
            for (int i = -1; i <= 1; ++i) {
                const int c = ix + i;
                const float top = b0[c] + fx * (b0[c + 1] - b0[c]);
                const float bottom = b1[c] + fx * (b1[c + 1] - b1[c]);
                const float b = top + fy * (bottom - top);
                const float d = a[x + i] - b;
                dist += d * d;
            }
        }
        return dist;
    }

    // One step at (x, y) with the candidate vector of the pixel the pass comes from.
    void Step(int x, int y, int cx, int cy) const
    {
        float* f = Vec(x, y);
        const float px = (float)x - f[0], py = (float)y - f[1];
        if (!(px >= 0.0f && px <= (float)(w - 1) && py >= 0.0f && py <= (float)(h - 1))) return;
        if (!FirstMaskFull(x, y)) return;
        int ix, iy;
        float fx, fy;
        if (!Split(x, y, f[0], f[1], &ix, &iy, &fx, &fy) || !SecondMaskFull(ix, iy)) return;
        const float D = PatchDistance(x, y, ix, iy, fx, fy);
        const float* c = Vec(cx, cy);
        if (!Split(x, y, c[0], c[1], &ix, &iy, &fx, &fy) || !SecondMaskFull(ix, iy)) return;
        const float D2 = PatchDistance(x, y, ix, iy, fx, fy);
        if (D2 < D) {
            f[0] = c[0];
            f[1] = c[1];
        }
    }
};

}  // namespace

void PropagateFlow(KXOpticalFlowUChar* est, int level, bool skip, QNIdleAndProgressClass* progress)
{
    if (skip) return;
    SweepLevel s;
    s.A = est->firstPyr[level];
    s.B = est->secondPyr[level];
    s.F = est->flowPyr[level];
    const bool masks = est->firstMaskPyr && est->secondMaskPyr;
    s.firstMask = masks ? est->firstMaskPyr[level] : nullptr;
    s.secondMask = masks ? est->secondMaskPyr[level] : nullptr;
    s.w = s.F->width;
    s.h = s.F->height;
    const int innerRows = s.h - 2, innerCols = s.w - 2;

    // Each sweep runs along its own rows or columns, independent of the others: polling
    // between slices of them leaves the flow as it is.
    const int slice = 16;
    if (innerRows > 0)
        QNMP_ParallelRowsPolled(innerRows, progress, slice, [&](int, int first, int last) {
            for (int i = first; i <= last; ++i)
                for (int x = 1; x <= s.w - 2; ++x) s.Step(x, i + 1, x - 1, i + 1);
        });
    if (progress) progress->Idle();
    if (innerRows > 0)
        QNMP_ParallelRowsPolled(innerRows, progress, slice, [&](int, int first, int last) {
            for (int i = first; i <= last; ++i)
                for (int x = s.w - 2; x >= 1; --x) s.Step(x, i + 1, x + 1, i + 1);
        });
    if (progress) progress->Idle();
    if (innerCols > 0)
        QNMP_ParallelRowsPolled(innerCols, progress, slice, [&](int, int first, int last) {
            for (int i = first; i <= last; ++i)
                for (int y = 1; y <= s.h - 2; ++y) s.Step(i + 1, y, i + 1, y - 1);
        });
    if (progress) progress->Idle();
    if (innerCols > 0)
        QNMP_ParallelRowsPolled(innerCols, progress, slice, [&](int, int first, int last) {
            for (int i = first; i <= last; ++i)
                for (int y = s.h - 2; y >= 1; --y) s.Step(i + 1, y, i + 1, y + 1);
        });
    if (progress) progress->Idle();
}
