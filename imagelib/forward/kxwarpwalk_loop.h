#pragma once
// The grid-walk skeleton of the forward warp and its two walks (kxwarpwalks.h says what they
// do). Included only by the files that instantiate the walks.
//
// The skeleton walks an outer axis (the band's grid rows when WarpParams.traversal is 1, else
// the grid columns) and, for each pair of neighbouring outer lines, the inner axis; a Lines policy
// supplies what differs between the walks:
//   Corner                               the kernel's corner type
//   Fill(gridRow, slot, line)            the data of grid row (or column) `line` into slot 0
//                                        (current line) or 1 (next line)
//   Next(column, v)                      the far side of a cell (or the next line) for the
//                                        running coordinate v of the column or row axis
//   Swap()                               the next line becomes the current one
//   MakeCorner(point, corner)            the corner of a grid point from its line's data
//   Triangle(corners, a, b, c, byRows)   one triangle of grid points a, b, c
#include <utility>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/forward/kxwarpwalks.h"

namespace kxforward {

// v lies before `end` in the direction of `step`.
inline bool Before(int v, int end, int step) { return step > 0 ? v < end : v > end; }

// A grid point: its source coordinates, the slot of its line's data and its index along it.
struct GridPoint {
    int x, y;
    int slot;
    int index;
};

// Set-up factors of a walk, each a single-precision quotient: destination to target pixels,
// source to field coordinates, and the amount in source pixels per field vector.
struct WalkFactors {
    float scaleX, scaleY, fieldX, fieldY, amountX, amountY;
    explicit WalkFactors(const WarpParams* p)
        : scaleX((float)(p->outputWidth - 1) / (float)(p->destWidth - 1)),
          scaleY((float)(p->outputHeight - 1) / (float)(p->destHeight - 1)),
          fieldX((float)(p->fieldWidth - 1) / (float)(p->sourceWidth - 1)),
          fieldY((float)(p->fieldHeight - 1) / (float)(p->sourceHeight - 1)),
          amountX(p->amount / fieldX),
          amountY(p->amount / fieldY)
    {
    }
    // Displaced positions of grid row (or column) `line` over the source box.
    void Displace(const WarpParams* p, const WarpScan& b, bool gridRow, int line, WarpPosition* positions) const
    {
        if (gridRow)
            DisplaceGridRow(p, positions, line, b.boxLeft, b.boxRight, p->vectorField, p->source, scaleX, scaleY,
                            fieldX, fieldY, amountX, amountY, p->passOffsetX, p->passOffsetY);
        else
            DisplaceGridColumn(p, positions, line, b.boxTop, b.boxBottom, p->vectorField, p->source, scaleX, scaleY,
                               fieldX, fieldY, amountX, amountY, p->passOffsetX, p->passOffsetY);
    }
};

template <class Lines>
void DrawCell(Lines& lines, const GridPoint& p00, const GridPoint& p10, const GridPoint& p01, const GridPoint& p11,
              bool byRows)
{
    typename Lines::Corner k[3];
    lines.MakeCorner(p00, k[0]);
    lines.MakeCorner(p10, k[1]);
    lines.MakeCorner(p01, k[2]);
    lines.Triangle(k, p00, p10, p01, byRows);
    lines.MakeCorner(p11, k[0]);
    lines.Triangle(k, p11, p10, p01, byRows);
}

// The walk over `in` with its Lines built on the band's record; with a progress, the record also
// carries the band's span poll, which asks the walk's own progress object.
template <class Lines>
void WalkGrid(const WarpParams* p, const WarpBand* in)
{
    QNIdleAndProgressClass local(in->progress);
    WarpSpanPoll poll;
    poll.progress = &local;
    WarpBand polled = *in;
    if (in->progress) polled.writes.poll = &poll;
    const WarpBand* band = &polled;
    Lines lines(p, band);
    const WarpScan& s = band->scan;
    const bool byRows = p->traversal == 1;
    const int outerFirst = byRows ? band->first : s.xStart;
    const int outerEnd = byRows ? band->end : s.xEnd;
    const int outerStep = byRows ? s.yStep : s.xStep;
    const int innerFirst = byRows ? s.xStart : band->first;
    const int innerEnd = byRows ? s.xEnd : band->end;
    const int innerStep = byRows ? s.xStep : s.yStep;
    // Grid point (inner i, outer o) whose outer line sits in `slot`.
    auto point = [byRows](int i, int o, int slot) {
        return byRows ? GridPoint{i, o, slot, i} : GridPoint{o, i, slot, i};
    };

    int o = outerFirst;
    lines.Fill(byRows, 0, o);
    while (Before(o, outerEnd, outerStep)) {
        if (o % 10 == 0) local.ProgressIdle((float)(o - outerFirst) / (float)(outerEnd - outerFirst));
        const int oNext = o + outerStep;
        const int o2 = lines.Next(!byRows, oNext);
        lines.Fill(byRows, 1, o2);
        for (int i = innerFirst; Before(i, innerEnd, innerStep);) {
            const int iNext = i + innerStep;
            const int i2 = lines.Next(byRows, iNext);
            // (c, r), (c2, r), (c, r2), (c2, r2) in either walk
            if (byRows)
                DrawCell(lines, point(i, o, 0), point(i2, o, 0), point(i, o2, 1), point(i2, o2, 1), true);
            else
                DrawCell(lines, point(i, o, 0), point(i, o2, 1), point(i2, o, 0), point(i2, o2, 1), false);
            i = iNext;
        }
        o = oNext;
        lines.Swap();
    }
}

// The textured walk's lines: positions, and levels of detail on the mip-map path.
template <WarpTriFunction* Kernel, bool kMip>
class TexturedLines {
public:
    using Corner = WarpVertex;

    TexturedLines(const WarpParams* p, const WarpBand* band)
        : p(p),
          box(band->scan),
          factors(p),
          positions{band->positionsA, band->positionsB},
          lods{band->lodsA, band->lodsB},
          bandWrites(&band->writes),
          lastColumn((float)p->source->lastColumn),
          lastRow((float)p->source->lastRow)
    {
    }

    void Fill(bool gridRow, int slot, int line)
    {
        factors.Displace(p, box, gridRow, line, positions[slot]);
        if (!kMip) return;
        if (gridRow)
            GridLodRow(p, lods[slot], line, box.boxLeft, box.boxRight);
        else
            GridLodColumn(p, lods[slot], line, box.boxTop, box.boxBottom);
    }
    int Next(bool column, int v) const
    {
        const int low = column ? box.boxLeft : box.boxTop, high = column ? box.boxRight : box.boxBottom;
        if (v < low) v = low;
        if (v > high) v = high;
        return v;
    }
    void Swap()
    {
        std::swap(positions[0], positions[1]);
        if (kMip) std::swap(lods[0], lods[1]);
    }
    void MakeCorner(const GridPoint& g, WarpVertex& v) const
    {
        const WarpPosition& q = positions[g.slot][g.index];
        v.x = q.x;
        v.y = q.y;
        if (kMip) {
            v.srcX = (float)g.x / lastColumn;
            v.srcY = (float)g.y / lastRow;
            v.lod = lods[g.slot][g.index];
        } else {
            v.srcX = (float)g.x;
            v.srcY = (float)g.y;
            v.lod = 0.0f;
        }
    }
    void Triangle(const WarpVertex* k, const GridPoint&, const GridPoint&, const GridPoint&, bool) const
    {
        const KXImage* s = p->source;
        Kernel(k, p->mipMap, s, s->lastColumn, s->lastRow, s->rowStep, p->target, p->counter, p->outputWidth - 1,
               p->outputHeight - 1, bandWrites);
    }

private:
    const WarpParams* p;
    WarpScan box;
    WalkFactors factors;
    WarpPosition* positions[2];
    float* lods[2];
    const WarpBandWrites* bandWrites;
    float lastColumn, lastRow;
};

// The colour fetchers of a source component type.
template <class S>
struct LineFetch;
template <>
struct LineFetch<float> {
    static constexpr auto Row = WarpFetchRowF32;
    static constexpr auto Column = WarpFetchColumnF32;
};
template <>
struct LineFetch<uint16_t> {
    static constexpr auto Row = WarpFetchRowU16;
    static constexpr auto Column = WarpFetchColumnU16;
};
template <>
struct LineFetch<uint8_t> {
    static constexpr auto Row = WarpFetchRowU8;
    static constexpr auto Column = WarpFetchColumnU8;
};

// The vertex-colour walk's lines: positions and colours.
template <class S, WarpTriVertexFunction* Kernel>
class VertexLines {
public:
    using Corner = WarpColorVertex;

    VertexLines(const WarpParams* p, const WarpBand* band)
        : p(p),
          box(band->scan),
          factors(p),
          positions{band->positionsA, band->positionsB},
          colours{band->coloursA, band->coloursB},
          bandWrites(&band->writes)
    {
    }

    void Fill(bool gridRow, int slot, int line)
    {
        factors.Displace(p, box, gridRow, line, positions[slot]);
        if (gridRow)
            LineFetch<S>::Row(colours[slot], line, box.boxLeft, box.boxRight, p->source);
        else
            LineFetch<S>::Column(colours[slot], line, box.boxTop, box.boxBottom, p->source);
    }
    int Next(bool, int v) const { return v; }
    void Swap()
    {
        std::swap(positions[0], positions[1]);
        std::swap(colours[0], colours[1]);
    }
    void MakeCorner(const GridPoint& g, WarpColorVertex& v) const
    {
        const WarpPosition& q = positions[g.slot][g.index];
        v.x = q.x;
        v.y = q.y;
        for (int c = 0; c < 4; ++c) v.color[c] = colours[g.slot][g.index][c];
    }
    // On the walk by rows a mask keeps only the triangles whose three grid points it covers.
    void Triangle(const WarpColorVertex* k, const GridPoint& a, const GridPoint& b, const GridPoint& c,
                  bool byRows) const
    {
        if (byRows && p->mask && !(Masked(a) && Masked(b) && Masked(c))) return;
        Kernel(k, p->target, p->counter, p->outputWidth - 1, p->outputHeight - 1, bandWrites);
    }

private:
    bool Masked(const GridPoint& g) const { return p->mask->PixelAddress(g.x, g.y)[0] != 0; }

    const WarpParams* p;
    WarpScan box;
    WalkFactors factors;
    WarpPosition* positions[2];
    float (*colours[2])[4];
    const WarpBandWrites* bandWrites;
};

template <WarpTriFunction* Kernel, bool kMip>
void WarpGridTextured(const WarpParams* params, const WarpBand* band)
{
    WalkGrid<TexturedLines<Kernel, kMip>>(params, band);
}

template <class S, WarpTriVertexFunction* Kernel>
void WarpGridVertex(const WarpParams* params, const WarpBand* band)
{
    WalkGrid<VertexLines<S, Kernel>>(params, band);
}

}  // namespace kxforward
