// Propagation sweeps: four passes over one level (left to right, right to left, top to bottom,
// bottom to top) in which a pixel takes over the vector of the pixel it comes from whenever that
// vector matches its 3x3 neighbourhood better. Each pass runs along its lines in order, so a good
// vector can travel a whole row or column in one pass; lines are independent and run in bands.
#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/flow/optical_flow.h"

namespace {

// Samples (i0, i1, i2) of a row into the first three lanes; nothing past them is read.
inline KXFloat4 Load3(const float* p) { return KXLoad4Lanes3(p); }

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

    // Sum over the 3 x 3 patch, rows first, of (a - b)^2, b the second frame bilinearly at the
    // shifted position: per row of the second frame top = b[c] + fx (b[c + 1] - b[c]), then
    // b = top + fy (bottom - top). A row of the second frame serves as the bottom of one patch row
    // and the top of the next, with the very same arithmetic, so each is interpolated once; the
    // three columns go side by side, and the squares are added one at a time in the order above.
    float PatchDistance(int x, int y, int ix, int iy, float fx, float fy) const
    {
        const KXFloat4 vx = KXSplat4(fx), vy = KXSplat4(fy);
        KXFloat4 across[4];
        for (int r = 0; r < 4; ++r) {
            const float* b = B->RowAs<float>(iy - 1 + r) + (ix - 1);
            const KXFloat4 left = Load3(b), right = Load3(b + 1);
            across[r] = left + vx * (right - left);
        }
        float dist = 0.0f;
        for (int j = 0; j < 3; ++j) {
            const KXFloat4 b = across[j] + vy * (across[j + 1] - across[j]);
            const KXFloat4 d = Load3(A->RowAs<float>(y - 1 + j) + (x - 1)) - b;
            const KXFloat4 sq = d * d;
            dist += KXLane<0>(sq);
            dist += KXLane<1>(sq);
            dist += KXLane<2>(sq);
        }
        return dist;
    }

    // One step at (x, y) with the candidate vector of the pixel the pass comes from. A candidate
    // equal to the pixel's own vector reads the very same samples, so it can never be better.
    // The distance of the pixel's own vector is a function of the pixel and the vector alone:
    // once computed it is kept (with the vector's checks, which it passed) until the vector
    // changes, and a vector taken over brings its distance along.
    void Step(int x, int y, int cx, int cy) const
    {
        float* f = Vec(x, y);
        const float* c = Vec(cx, cy);
        if (c[0] == f[0] && c[1] == f[1]) return;
        float* kept = Kept(x, y);
        int ix, iy;
        float fx, fy;
        float D;
        if (kept && kept[1] != 0.0f) {
            D = kept[0];
        } else {
            const float px = (float)x - f[0], py = (float)y - f[1];
            if (!(px >= 0.0f && px <= (float)(w - 1) && py >= 0.0f && py <= (float)(h - 1))) return;
            if (!FirstMaskFull(x, y)) return;
            if (!Split(x, y, f[0], f[1], &ix, &iy, &fx, &fy) || !SecondMaskFull(ix, iy)) return;
            D = PatchDistance(x, y, ix, iy, fx, fy);
            if (kept) {
                kept[0] = D;
                kept[1] = 1.0f;
            }
        }
        if (!Split(x, y, c[0], c[1], &ix, &iy, &fx, &fy) || !SecondMaskFull(ix, iy)) return;
        const float D2 = PatchDistance(x, y, ix, iy, fx, fy);
        if (D2 < D) {
            f[0] = c[0];
            f[1] = c[1];
            // The candidate passed everything the pixel's own vector must pass: Split keeps the
            // position inside the level, and the first frame's mask is the pixel's.
            if (kept) kept[0] = D2;
        }
    }

    // The pixel's kept distance and its flag (1 when kept), or null without a store.
    float* Kept(int x, int y) const { return distances ? distances->RowAs<float>(y) + 2 * x : nullptr; }
    KXImage* distances = nullptr;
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
    // The level's right-hand side holds nothing between the solve and the next warped
    // difference: it keeps the pixels' distances during the sweeps (none kept at first).
    KXImage* store = est->rhsPyr ? est->rhsPyr[level] : nullptr;
    if (store && store->width == s.w && store->height == s.h && store->channels == 2 &&
        store->pixelType == kKXPixelFloat) {
        s.distances = store;
        QNMP_ParallelRows(s.h, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                float* d = store->RowAs<float>(y);
                for (int x = 0; x < s.w; ++x) d[2 * x + 1] = 0.0f;
            }
        });
    }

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
    // The column passes: each column runs down (or up) in order and reads only itself, so a slice
    // of columns is walked a row at a time, reading memory along the rows.
    if (innerCols > 0)
        QNMP_ParallelRowsPolled(innerCols, progress, slice, [&](int, int first, int last) {
            for (int y = 1; y <= s.h - 2; ++y)
                for (int i = first; i <= last; ++i) s.Step(i + 1, y, i + 1, y - 1);
        });
    if (progress) progress->Idle();
    if (innerCols > 0)
        QNMP_ParallelRowsPolled(innerCols, progress, slice, [&](int, int first, int last) {
            for (int y = s.h - 2; y >= 1; --y)
                for (int i = first; i <= last; ++i) s.Step(i + 1, y, i + 1, y + 1);
        });
    if (progress) progress->Idle();
}
