#pragma once
// Scan conversion of one triangle for the splatting warps, written once over the number of
// interpolated attributes. The triangle is clipped to the whole target; its rows are half-open
// (an edge covers the scanlines from its upper end included to its lower end excluded) and its
// columns closed (a span from 3.0 to 5.0 covers 3, 4 and 5), so a pixel on a side shared by two
// triangles is drawn by both. A horizontal bottom side on the last target row, which no scanline
// draws, is drawn afterwards by the closing-row rule.
//
// Extension points:
// - A (attribute count) and Corner: see kxscanedge.h.
// - Edge: the record of the edge table, ScanEdgeT<A> by default; a wider record (the twelve-float
//   ScanEdge under two attributes) has only its first A attributes set up and advanced.
// - Locks off: NoRowLocks, for a caller that draws its triangles one after another.
// - Locks: Lock(row) / Unlock(row), taken once per non-empty span around its pixels.
//   MutexRowLocks uses a per-row QNMP_Mutex table (null table or entry: no lock), NoRowLocks
//   locks nothing.
// - Step: Row(y) once per drawn span with the row's lock held, then Pixel(x, a) for each column
//   in ascending order with the attributes a[0..A-1] at that column.
// - Edges: how an edge enters the table. RowAboveEdges (the textured kernels' rule) writes the
//   values of the scanline above, each rounded to float, and the scan's advance brings them to
//   the scanline; RowEdges writes the scanline's own values, rounded once (EdgeSetupAtRow), and
//   the advance passes over them on that scanline.
// - ClosingRow: a type with a static Draw(scan, middle, bottom) that draws the last row between
//   the two lower corners when both lie exactly on it, from the building blocks of
//   TriangleScan. FrameClosingRow is the rule of the textured kernels, VertexClosingRow that of
//   the vertex-colour kernels.
//
// Every float-to-integer conversion happens after clipping in floating point, so far corners
// draw their clipped span and corners that are not a number draw nothing.
#include <cmath>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/raster/kxscanedge.h"

namespace kxraster {

struct NoRowLocks {
    void Lock(int) {}
    void Unlock(int) {}
};

class MutexRowLocks {
public:
    explicit MutexRowLocks(QNMP_Mutex** table) : table(table) {}
    void Lock(int row)
    {
        if (table && table[row]) QNMP_SpinLock(table[row]);
    }
    void Unlock(int row)
    {
        if (table && table[row]) QNMP_SpinUnlock(table[row]);
    }

private:
    QNMP_Mutex** table;
};

// Span width thresholds: a scanline span at most this wide draws nothing, and a closing row
// at most kClosingMinWidth wide neither.
const double kSpanMinWidth = 1e-08;
const double kClosingMinWidth = 1e-05;

// The corners ordered by y, top first. Equal y keep the given order, except that
// P0.y = P2.y < P1.y gives P2, P0, P1.
template <class Corner>
inline void SortByY(const Corner* p, const Corner** v)
{
    const Corner &p0 = p[0], &p1 = p[1], &p2 = p[2];
    const Corner *a = &p0, *b = &p1, *c = &p2;
    if (p1.y < p0.y) {
        if (p2.y < p0.y) {
            if (p2.y < p1.y)
                a = &p2, b = &p1, c = &p0;
            else
                a = &p1, b = &p2, c = &p0;
        } else {
            a = &p1, b = &p0, c = &p2;
        }
    } else if (p2.y < p1.y) {
        if (p0.y < p2.y)
            a = &p0, b = &p2, c = &p1;
        else
            a = &p2, b = &p0, c = &p1;
    }
    v[0] = a;
    v[1] = b;
    v[2] = c;
}

struct RowAboveEdges {
    static constexpr bool kAtRow = false;
};
struct RowEdges {
    static constexpr bool kAtRow = true;
};

template <int A, class Corner, class Locks, class Step, class Edge = ScanEdgeT<A>, class Edges = RowAboveEdges>
class TriangleScan {
public:
    static constexpr int kAttributes = A;

    TriangleScan(int lastColumn, int lastRow, Locks& locks, Step& step)
        : lastColumn(lastColumn), lastRow(lastRow), locks(locks), step(step)
    {
    }

    int LastRow() const { return lastRow; }
    void Lock(int row) { locks.Lock(row); }
    void Unlock(int row) { locks.Unlock(row); }

    // Columns ceil(left) to floor(right), clipped to the target in floating point; false when
    // nothing is left (or an end is not a number).
    bool ClipColumns(float left, float right, int* xl, int* xr) const
    {
        double l = std::ceil((double)left), r = std::floor((double)right);
        if (l < 0.0) l = 0.0;
        if (r > (double)lastColumn) r = (double)lastColumn;
        if (!(l <= r)) return false;
        *xl = KXTruncInt32(l);
        *xr = KXTruncInt32(r);
        return true;
    }

    // Draws columns xl..xr of `row` when the unclipped width right - left exceeds minWidth, with
    // the attributes interpolated from (left, la) to (right, ra): computed at xl, then advanced by
    // a constant step per column. The caller holds the row's lock.
    void DrawColumns(int row, int xl, int xr, float left, float right, const float* la, const float* ra,
                     double minWidth)
    {
        const float w = right - left;
        if (!(w > minWidth)) return;
        const double r = 1.0 / (double)w;
        const double t = ((double)xl - (double)left) * r;
        float a[A > 0 ? A : 1], da[A > 0 ? A : 1];
        for (int k = 0; k < A; ++k) {
            const double d = (double)ra[k] - (double)la[k];
            a[k] = (float)((double)la[k] + t * d);
            da[k] = (float)(r * d);
        }
        step.Row(row);
        for (int x = xl; x <= xr; ++x) {
            step.Pixel(x, a);
            for (int k = 0; k < A; ++k) a[k] += da[k];
        }
    }

    // The frame's span: clipped, locked only when columns remain, drawn, unlocked.
    void Span(int row, float left, float right, const float* la, const float* ra, double minWidth)
    {
        int xl, xr;
        if (!ClipColumns(left, right, &xl, &xr)) return;
        locks.Lock(row);
        DrawColumns(row, xl, xr, left, right, la, ra, minWidth);
        locks.Unlock(row);
    }

    static void Attributes(const Corner& c, float* a)
    {
        for (int k = 0; k < A; ++k) a[k] = RasterAttribute(c, k);
    }

    template <class ClosingRow>
    void Run(const Corner* corners)
    {
        const Corner &p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
        // Wholly left, above, right or below the target (strict tests; a NaN is never outside).
        const double w1 = lastColumn, h1 = lastRow;
        if (p0.x < 0.0f && p1.x < 0.0f && p2.x < 0.0f) return;
        if (p0.y < 0.0f && p1.y < 0.0f && p2.y < 0.0f) return;
        if (p0.x > w1 && p1.x > w1 && p2.x > w1) return;
        if (p0.y > h1 && p1.y > h1 && p2.y > h1) return;

        const Corner* v[3];
        SortByY(corners, v);
        const Corner sorted[3] = {*v[0], *v[1], *v[2]};

        double first = std::ceil((double)sorted[0].y), last = std::floor((double)sorted[2].y);
        if (first < 0.0) first = 0.0;
        if (last > h1) last = h1;
        if (first <= last) Scan(sorted, KXTruncInt32(first), KXTruncInt32(last));

        if (sorted[1].y == (float)lastRow && sorted[2].y == sorted[1].y) ClosingRow::Draw(*this, sorted[1], sorted[2]);
    }

private:
    void Scan(const Corner* v, int firstRow, int lastScanRow)
    {
        Edge table[2] = {};
        int count = 0, passed = 0;
        for (int row = firstRow; row <= lastScanRow; ++row) {
            const float y = (float)row;
            bool atRow[2] = {false, false};  // entries set up with this scanline's values
            while (passed < 3 && v[passed].y <= y) {
                EdgeRetire(y, table, &count);
                Add(v[passed], v[(passed + 1) % 3], y, table, &count, atRow);
                Add(v[passed], v[(passed + 2) % 3], y, table, &count, atRow);
                ++passed;
            }
            for (int e = 0; e < count && e < 2; ++e)
                if (!atRow[e]) EdgeAdvanceFirst<A>(table[e]);
            if (count != 2) continue;
            // Entry 1 is the left edge only when it lies strictly left (or does not compare).
            const bool swap = !(table[1].x >= table[0].x);
            const Edge& l = table[swap ? 1 : 0];
            const Edge& r = table[swap ? 0 : 1];
            Span(row, l.x, r.x, l.a, r.a, kSpanMinWidth);
        }
    }

    // An edge added on a scanline is never retired or moved on that scanline, so its entry keeps
    // the mark.
    static void Add(const Corner& P, const Corner& Q, float y, Edge* table, int* count, bool* atRow)
    {
        if constexpr (!Edges::kAtRow) {
            EdgeSetupFirst<A>(P, Q, y, table, count);
        } else {
            static_assert(Edge::kAttributes == A, "edges set up at their row carry exactly A attributes");
            const int before = *count, entry = before == 0 ? 0 : 1;
            EdgeSetupAtRow(P, Q, y, table, count);
            if (*count != before) atRow[entry] = true;
        }
    }

    int lastColumn;
    int lastRow;
    Locks& locks;
    Step& step;
};

// The textured kernels' closing row: between the two lower corners (the lower one is the left
// end when their x are equal), a single column drawn, nothing when at most kClosingMinWidth
// wide; the lock is taken only when the clipped columns are not empty.
struct FrameClosingRow {
    template <class Scan, class Corner>
    static void Draw(Scan& scan, const Corner& middle, const Corner& bottom)
    {
        const bool bottomLeft = bottom.x <= middle.x;
        const Corner& left = bottomLeft ? bottom : middle;
        const Corner& right = bottomLeft ? middle : bottom;
        float la[Scan::kAttributes > 0 ? Scan::kAttributes : 1], ra[Scan::kAttributes > 0 ? Scan::kAttributes : 1];
        Scan::Attributes(left, la);
        Scan::Attributes(right, ra);
        scan.Span(scan.LastRow(), left.x, right.x, la, ra, kClosingMinWidth);
    }
};

// The vertex-colour kernels' closing row: the same ends, but the lock is taken first, and the
// row is drawn only when it holds more than one column before clipping (ceil(left) < floor(right)),
// then clipped, then only when wider than kClosingMinWidth.
struct VertexClosingRow {
    template <class Scan, class Corner>
    static void Draw(Scan& scan, const Corner& middle, const Corner& bottom)
    {
        const bool bottomLeft = bottom.x <= middle.x;
        const Corner& left = bottomLeft ? bottom : middle;
        const Corner& right = bottomLeft ? middle : bottom;
        const int row = scan.LastRow();
        scan.Lock(row);
        int xl, xr;
        if (std::ceil((double)left.x) < std::floor((double)right.x) && scan.ClipColumns(left.x, right.x, &xl, &xr)) {
            float la[Scan::kAttributes > 0 ? Scan::kAttributes : 1], ra[Scan::kAttributes > 0 ? Scan::kAttributes : 1];
            Scan::Attributes(left, la);
            Scan::Attributes(right, ra);
            scan.DrawColumns(row, xl, xr, left.x, right.x, la, ra, kClosingMinWidth);
        }
        scan.Unlock(row);
    }
};

// Draws one triangle of three corners into a target whose last column and row are given.
template <int A, class ClosingRow = FrameClosingRow, class Edge = ScanEdgeT<A>, class Edges = RowAboveEdges,
          class Corner, class Locks, class Step>
void ScanTriangle(const Corner* corners, int lastColumn, int lastRow, Locks& locks, Step& step)
{
    TriangleScan<A, Corner, Locks, Step, Edge, Edges> scan(lastColumn, lastRow, locks, step);
    scan.template Run<ClosingRow>(corners);
}

}  // namespace kxraster
