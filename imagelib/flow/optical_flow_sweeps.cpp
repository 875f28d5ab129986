// Propagation sweeps: four passes over one level (left to right, right to left, top to bottom,
// bottom to top) in which a pixel takes over the vector of the pixel it comes from whenever that
// vector matches its 3x3 neighbourhood better. Each pass runs along its lines in order, so a good
// vector can travel a whole row or column in one pass; lines are independent and run in blocks.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/flow/optical_flow.h"

namespace {

// Samples (i0, i1, i2) of a row into the first three lanes; nothing past them is read.
inline KXFloat4 Load3(const float* p) { return KXLoad4Lanes3(p); }

// Samples (i0, i1, i2) into `left` and (i1, i2, i3) into `right`, lanes 0 to 2, from one load of
// the four samples i0..i3 (lane 3 of either is not used).
inline void LoadNeighbours3(const float* p, KXFloat4& left, KXFloat4& right)
{
#if defined(__SSE2__)
    const __m128 v = _mm_loadu_ps(p);
    left.v = v;
    right.v = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4));
#else
    left = KXSet4(p[0], p[1], p[2], 0.0f);
    right = KXSet4(p[1], p[2], p[3], 0.0f);
#endif
}

// The rows of one float image as the first row's address and a signed step in bytes, so that a
// row is one multiply-add away and the next row one addition (bottom-up images step backwards).
struct FloatRows {
    uint8_t* row0 = nullptr;
    ptrdiff_t step = 0;
    void Set(const KXImage* im)
    {
        row0 = im->Row(0);
        step = im->bottomUp ? -im->rowBytes : im->rowBytes;
    }
    float* operator()(int y) const { return reinterpret_cast<float*>(row0 + (ptrdiff_t)y * step); }
    const float* Down(const float* p, int rows) const
    {
        return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(p) + (ptrdiff_t)rows * step);
    }
};

struct SweepLevel {
    FloatRows A, B, F, firstMask, secondMask, kept;
    int w, h;
    float wLast, hLast;      // w - 1, h - 1 as floats: the level's last column and row
    float wInner, hInner;    // w - 2, h - 2: the last position the bilinear patch can read from

    // Where the second frame is read for the position (px, py) = (x - u, y - v); false when not
    // usable.
    bool Split(float px, float py, int* ix, int* iy, float* fx, float* fy) const
    {
        if (!(px <= wInner && py <= hInner)) return false;  // NaN fails here
        if (px == wInner) {
            *ix = w - 3;
            *fx = 1.0f;
        } else {
            *ix = KXTruncInt32(px);
            *fx = px - (float)*ix;
        }
        if (py == hInner) {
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
        const float* m = secondMask(iy - 1) + ix;
        for (int j = -1; j <= 2; ++j, m = secondMask.Down(m, 1))
            for (int i = -1; i <= 2; ++i)
                if (!(m[i] >= 0.95f)) return false;
        return true;
    }

    bool FirstMaskFull(int x, int y) const
    {
        const float* m = firstMask(y - 1) + x;
        for (int j = -1; j <= 1; ++j, m = firstMask.Down(m, 1))
            for (int i = -1; i <= 1; ++i)
                if (!(m[i] >= 0.95f)) return false;
        return true;
    }

    // Sum over the 3 x 3 patch, rows first, of (a - b)^2, b the second frame bilinearly at the
    // shifted position: per row of the second frame top = b[c] + fx (b[c + 1] - b[c]), then
    // b = top + fy (bottom - top). A row of the second frame serves as the bottom of one patch row
    // and the top of the next, with the very same arithmetic, so each is interpolated once; the
    // three columns go side by side, and the squares are added one at a time in the order above.
    // The four samples of a second-frame row (ix - 1 .. ix + 2) lie inside the level, as Split
    // keeps ix at most w - 3.
    //
    // With a `bound`, the sum stops as soon as it is no longer below it: the squares are never
    // negative, so (rounding being monotonic) the full sum could not be below it either, nor a
    // NaN square make it so. The value returned then only says "not below the bound".
    template <bool kBounded = false>
    float PatchDistance(int x, int y, int ix, int iy, float fx, float fy, float bound = 0.0f) const
    {
        const KXFloat4 vx = KXSplat4(fx), vy = KXSplat4(fy);
        const float* b = B(iy - 1) + (ix - 1);
        const KXFloat4 across0 = Across(b, vx);
        const KXFloat4 across1 = Across(b = B.Down(b, 1), vx);
        const float* a = A(y - 1) + (x - 1);
        float dist = 0.0f;
        AddSquares(a, across0 + vy * (across1 - across0), dist);
        if (kBounded && !(dist < bound)) return dist;
        const KXFloat4 across2 = Across(b = B.Down(b, 1), vx);
        AddSquares(a = A.Down(a, 1), across1 + vy * (across2 - across1), dist);
        if (kBounded && !(dist < bound)) return dist;
        const KXFloat4 across3 = Across(B.Down(b, 1), vx);
        AddSquares(A.Down(a, 1), across2 + vy * (across3 - across2), dist);
        return dist;
    }
    // One row of the second frame interpolated across: b[c] + fx (b[c + 1] - b[c]).
    static KXFloat4 Across(const float* b, KXFloat4 vx)
    {
        KXFloat4 left, right;
        LoadNeighbours3(b, left, right);
        return left + vx * (right - left);
    }
    // (a - b)^2 of one patch row added to `dist` column by column.
    static void AddSquares(const float* a, KXFloat4 b, float& dist)
    {
        const KXFloat4 d = Load3(a) - b;
        const KXFloat4 sq = d * d;
        dist += KXLane<0>(sq);
        dist += KXLane<1>(sq);
        dist += KXLane<2>(sq);
    }

    // One step at (x, y), `f` its vector, `c` the candidate vector of the pixel the pass comes
    // from, `k` its kept distance and flag (1 when kept; only with a store). A candidate equal to
    // the pixel's own vector reads the very same samples, so it can never be better. The distance
    // of the pixel's own vector is a function of the pixel and the vector alone: once computed it
    // is kept (with the vector's checks, which it passed) until the vector changes, and a vector
    // taken over brings its distance along.
    // Inlined into the line loops, which keep the level's invariants in registers.
    template <bool kMasks, bool kKept>
    [[gnu::always_inline]] inline void Step(int x, int y, float* f, const float* c, float* k) const
    {
        const float cu = c[0], cv = c[1];
        const float fu = f[0], fv = f[1];
        if (cu == fu && cv == fv) return;
        const float xf = (float)x, yf = (float)y;
        int ix, iy;
        float fx, fy;
        float D;
        if (kKept && k[1] != 0.0f) {
            D = k[0];
        } else {
            const float px = xf - fu, py = yf - fv;
            if (!(px >= 0.0f && px <= wLast && py >= 0.0f && py <= hLast)) return;
            if (kMasks && !FirstMaskFull(x, y)) return;
            if (!Split(px, py, &ix, &iy, &fx, &fy) || (kMasks && !SecondMaskFull(ix, iy))) return;
            D = PatchDistance(x, y, ix, iy, fx, fy);
            if (kKept) {
                k[0] = D;
                k[1] = 1.0f;
            }
        }
        if (!Split(xf - cu, yf - cv, &ix, &iy, &fx, &fy) || (kMasks && !SecondMaskFull(ix, iy))) return;
        const float D2 = PatchDistance<true>(x, y, ix, iy, fx, fy, D);
        if (D2 < D) {
            f[0] = cu;
            f[1] = cv;
            // The candidate passed everything the pixel's own vector must pass: Split keeps the
            // position inside the level, and the first frame's mask is the pixel's.
            if (kKept) k[0] = D2;
        }
    }

    // Row y with no distance kept (the flags 0; the distances themselves are left as they are).
    void ClearKept(int y) const
    {
        float* d = kept(y);
        for (int x = 0; x < w; ++x) d[2 * x + 1] = 0.0f;
    }

    // The kept distances of row y from column x on, or null without a store.
    template <bool kKept>
    float* KeptAt(int x, int y) const
    {
        return kKept ? kept(y) + 2 * x : nullptr;
    }

    // Rows first + 1 .. last + 1, each left to right and then (the second pass) right to left
    // while it is still in the cache: a row's second pass reads only that row after its first.
    template <bool kMasks, bool kKept>
    void Rows(int first, int last) const
    {
        for (int y = first + 1; y <= last + 1; ++y) {
            float* f = F(y);
            float* k = KeptAt<kKept>(0, y);
            // A step reads only its own pixel's distance: the row starts with none kept.
            if (kKept) ClearKept(y);
            for (int x = 1; x <= w - 2; ++x)
                Step<kMasks, kKept>(x, y, f + 2 * x, f + 2 * (x - 1), kKept ? k + 2 * x : nullptr);
            for (int x = w - 2; x >= 1; --x)
                Step<kMasks, kKept>(x, y, f + 2 * x, f + 2 * (x + 1), kKept ? k + 2 * x : nullptr);
        }
    }
    // Columns first + 1 .. last + 1, walked a row at a time (reading memory along the rows): down,
    // then (the fourth pass) up while the slice is still in the cache. Each column runs in order
    // and reads only itself.
    template <bool kMasks, bool kKept>
    void Columns(int first, int last) const
    {
        for (int y = 1; y <= h - 2; ++y) {
            float* f = F(y);
            const float* c = F(y - 1);
            float* k = KeptAt<kKept>(0, y);
            for (int x = first + 1; x <= last + 1; ++x)
                Step<kMasks, kKept>(x, y, f + 2 * x, c + 2 * x, kKept ? k + 2 * x : nullptr);
        }
        for (int y = h - 2; y >= 1; --y) {
            float* f = F(y);
            const float* c = F(y + 1);
            float* k = KeptAt<kKept>(0, y);
            for (int x = first + 1; x <= last + 1; ++x)
                Step<kMasks, kKept>(x, y, f + 2 * x, c + 2 * x, kKept ? k + 2 * x : nullptr);
        }
    }
};

}  // namespace

void PropagateFlow(KXOpticalFlowUChar* est, int level, bool skip, QNIdleAndProgressClass* progress)
{
    if (skip) return;
    SweepLevel s;
    const KXImage* F = est->flowPyr[level];
    s.A.Set(est->firstPyr[level]);
    s.B.Set(est->secondPyr[level]);
    s.F.Set(F);
    const bool masks = est->firstMaskPyr && est->secondMaskPyr;
    if (masks) {
        s.firstMask.Set(est->firstMaskPyr[level]);
        s.secondMask.Set(est->secondMaskPyr[level]);
    }
    s.w = F->width;
    s.h = F->height;
    s.wLast = (float)(s.w - 1);
    s.hLast = (float)(s.h - 1);
    s.wInner = (float)(s.w - 2);
    s.hInner = (float)(s.h - 2);
    const int innerRows = s.h - 2, innerCols = s.w - 2;
    // The level's right-hand side holds nothing between the solve and the next warped
    // difference: it keeps the pixels' distances during the sweeps (none kept at first).
    KXImage* store = est->rhsPyr ? est->rhsPyr[level] : nullptr;
    const bool kept = store && store->width == s.w && store->height == s.h && store->channels == 2 &&
                      store->pixelType == kKXPixelFloat;
    // The row passes clear the inner rows' flags as they reach them; the first and last rows
    // (all rows of a level without inner rows) are cleared here.
    if (kept) {
        s.kept.Set(store);
        for (int y = 0; y < s.h; y += innerRows > 0 ? s.h - 1 : 1) s.ClearKept(y);
    }

    // The two row passes, then the two column passes, over `lines` rows or columns of the inner
    // part, with the step compiled for the level's masks and store. Each sweep runs along its own
    // rows or columns, independent of the others: polling between blocks of them leaves the flow
    // as it is, and so does which band runs a block. A line's cost depends on how many of its
    // vectors are taken over, so the bands take blocks of lines as they become free.
    const int slice = 16;
    auto pass = [&](int lines, auto run) {
        if (lines > 0)
            QNMP_ParallelBlocksPolled(lines, progress, slice, [&](int, int first, int last) {
                if (masks) {
                    if (kept)
                        run(std::true_type{}, std::true_type{}, first, last);
                    else
                        run(std::true_type{}, std::false_type{}, first, last);
                } else {
                    if (kept)
                        run(std::false_type{}, std::true_type{}, first, last);
                    else
                        run(std::false_type{}, std::false_type{}, first, last);
                }
            });
        if (progress) progress->Idle();
    };
    pass(innerRows, [&](auto m, auto k, int first, int last) {
        s.Rows<decltype(m)::value, decltype(k)::value>(first, last);
    });
    pass(innerCols, [&](auto m, auto k, int first, int last) {
        s.Columns<decltype(m)::value, decltype(k)::value>(first, last);
    });
}
