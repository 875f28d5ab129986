#pragma once
// The triangle corner of the splatting warps and the scanline edge table of their triangle scan.
// An edge record holds, for one triangle edge crossing the current scanline, its end points, its
// x and A interpolated attributes at that scanline and their changes from one scanline to the
// next; a triangle keeps at most two of them active, in a two-entry table with a count.
//
// Extension points:
// - The attribute count A. ScanEdge carries three (source x, source y, level of detail),
//   ColorScanEdge four (the colour of the vertex-colour kernels); a kernel that interpolates only
//   the source position uses ScanEdgeT<2> (EdgeSetup then reads the first two attributes), or
//   keeps the twelve-float ScanEdge and fills and advances only its first two attributes
//   (EdgeSetupFirst<2>, EdgeAdvanceFirst<2>), leaving the level of detail as it was.
// - The corner type. Any corner with float members x and y and an overload
//   RasterAttribute(const Corner&, int k) returning its k-th attribute can be set up as an edge.

// One triangle corner: target position, source position and level of detail.
struct WarpVertex {
    float x;     // target column, target pixels
    float y;     // target row, target pixels
    float srcX;  // source position across: source pixels, or a fraction of the last column
    float srcY;  // source position down: source pixels, or a fraction of the last row
    float lod;   // level of detail (mip-filtered kernels); 0.0 elsewhere
};

inline float RasterAttribute(const WarpVertex& v, int k) { return k == 0 ? v.srcX : (k == 1 ? v.srcY : v.lod); }

// One active edge: P = (x0, y0) its upper end, Q = (x1, y1) its lower end; x and the attributes
// a at the current scanline; dx and da their changes per scanline.
template <int A>
struct ScanEdgeT {
    static constexpr int kAttributes = A;
    float x0, x1, y0, y1;
    float x;
    float a[A];
    float dx;
    float da[A];
};
using ScanEdge = ScanEdgeT<3>;
using ColorScanEdge = ScanEdgeT<4>;
static_assert(sizeof(ScanEdge) == 12 * sizeof(float), "ScanEdge is twelve floats");
static_assert(sizeof(ColorScanEdge) == 14 * sizeof(float), "ColorScanEdge is fourteen floats");

// Adds the edge P to Q when P.y <= y < Q.y (a comparison with a NaN adds nothing): into entry 0
// when the count is 0, into entry 1 otherwise, and the count grows by one. The values written are
// those of scanline y - 1; the caller's advance of the scanline brings them to y. The reciprocal
// of the height and the fraction stay unrounded; each field is rounded to float once, when stored.
// Only the first K attributes are written; a record's further attributes keep what they held.
template <int K, int A, class Corner>
inline void EdgeSetupFirst(const Corner& P, const Corner& Q, float y, ScanEdgeT<A>* table, int* count)
{
    static_assert(K >= 0 && K <= A, "an edge record holds at most A attributes");
    if (!(P.y <= y && y < Q.y)) return;
    ScanEdgeT<A>& e = table[*count == 0 ? 0 : 1];
    e.x0 = P.x;
    e.x1 = Q.x;
    e.y0 = P.y;
    e.y1 = Q.y;
    const double w = 1.0 / ((double)Q.y - (double)P.y);
    const double t = (((double)y - 1.0) - (double)P.y) * w;
    auto set = [t, w](float p, float q, float& value, float& step) {
        const double d = (double)q - (double)p;
        value = (float)((double)p + t * d);
        step = (float)(d * w);
    };
    set(P.x, Q.x, e.x, e.dx);
    for (int k = 0; k < K; ++k) set(RasterAttribute(P, k), RasterAttribute(Q, k), e.a[k], e.da[k]);
    ++*count;
}

// The same for every attribute of the record.
template <int A, class Corner>
inline void EdgeSetup(const Corner& P, const Corner& Q, float y, ScanEdgeT<A>* table, int* count)
{
    EdgeSetupFirst<A>(P, Q, y, table, count);
}

// As EdgeSetup, but the values written are those of scanline y itself: the values of scanline
// y - 1 and one step, added unrounded and rounded to float once. An edge whose upper end lies a
// tiny height above y - 1 would otherwise carry its values far along its extension in float, and
// lose their low digits, before the step brings them back.
template <int A, class Corner>
inline void EdgeSetupAtRow(const Corner& P, const Corner& Q, float y, ScanEdgeT<A>* table, int* count)
{
    if (!(P.y <= y && y < Q.y)) return;
    ScanEdgeT<A>& e = table[*count == 0 ? 0 : 1];
    e.x0 = P.x;
    e.x1 = Q.x;
    e.y0 = P.y;
    e.y1 = Q.y;
    const double w = 1.0 / ((double)Q.y - (double)P.y);
    const double t = (((double)y - 1.0) - (double)P.y) * w;
    auto set = [t, w](float p, float q, float& value, float& step) {
        const double d = (double)q - (double)p;
        value = (float)(((double)p + t * d) + d * w);
        step = (float)(d * w);
    };
    set(P.x, Q.x, e.x, e.dx);
    for (int k = 0; k < A; ++k) set(RasterAttribute(P, k), RasterAttribute(Q, k), e.a[k], e.da[k]);
    ++*count;
}

// Copies one record over another field by field. A whole-record assignment between two entries of
// one table (`table[0] = table[1]`) is a copy whose source and target are reached through the same
// pointer, and GCC 12's summary of a function doing it forgets the store, so its caller goes on
// reading the old entry; separate loads and stores are summarised correctly.
template <int A>
inline void EdgeCopy(ScanEdgeT<A>& to, const ScanEdgeT<A>& from)
{
    to.x0 = from.x0;
    to.x1 = from.x1;
    to.y0 = from.y0;
    to.y1 = from.y1;
    to.x = from.x;
    to.dx = from.dx;
    for (int k = 0; k < A; ++k) {
        to.a[k] = from.a[k];
        to.da[k] = from.da[k];
    }
}

// Drops the active edges finished at scanline y (y at or below both end points; a NaN never
// finishes); the surviving edge always ends in entry 0. Counts other than 1 and 2 are left alone.
template <int A>
inline void EdgeRetire(float y, ScanEdgeT<A>* table, int* count)
{
    auto finished = [y](const ScanEdgeT<A>& e) { return y >= e.y0 && y >= e.y1; };
    if (*count == 1) {
        if (finished(table[0])) *count = 0;
    } else if (*count == 2) {
        const bool f0 = finished(table[0]), f1 = finished(table[1]);
        if (f1) {
            *count = f0 ? 0 : 1;
        } else if (f0) {
            EdgeCopy(table[0], table[1]);
            *count = 1;
        }
    }
}

// Moves an edge on by one scanline: x and the first K attributes add their steps, rounded to
// float.
template <int K, int A>
inline void EdgeAdvanceFirst(ScanEdgeT<A>& e)
{
    static_assert(K >= 0 && K <= A, "an edge record holds at most A attributes");
    e.x += e.dx;
    for (int k = 0; k < K; ++k) e.a[k] += e.da[k];
}

// Moves an edge on by one scanline: every value adds its step, rounded to float.
template <int A>
inline void EdgeAdvance(ScanEdgeT<A>& e)
{
    EdgeAdvanceFirst<A>(e);
}
