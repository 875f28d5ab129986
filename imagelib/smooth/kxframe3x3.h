#pragma once
// The frame of the 3x3 neighbourhood filters. A filter reads the centre and its eight neighbours
// from one image (the scratch copy of the image it writes, taken before the pass, so a pass never
// sees its own output) and writes only the interior of the image it changes: rows and columns
// 1 .. size - 2 of the image read. The outermost ring keeps its values; an image narrower or
// lower than 3 pixels is left as it is.
//
// A filter is a rule object with two members:
//   void Row(int y);                                 // called before each row (companion rows)
//   void operator()(const KX3x3Block<T, C>& block, T* out, int x);
// The frame copies the rule once per band, so a rule may keep per-row state such as the rows of
// a mask or a gradient image read at the same positions (KX3x3Rows).
#include <algorithm>
#include <cstddef>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"

// Positions of the ring, clockwise from the north-west corner; north is the row above in
// top-down order.
enum KXRingPosition : int {
    kKXRingNW = 0,
    kKXRingN = 1,
    kKXRingNE = 2,
    kKXRingE = 3,
    kKXRingSE = 4,
    kKXRingS = 5,
    kKXRingSW = 6,
    kKXRingW = 7,
};

// The 3x3 block around one pixel of an image of C interleaved components of type T.
template <class T, int C>
struct KX3x3Block {
    const T* up;    // the pixel above the centre
    const T* mid;   // the centre
    const T* down;  // the pixel below the centre

    const T* Centre() const { return mid; }
    const T* NW() const { return up - C; }
    const T* N() const { return up; }
    const T* NE() const { return up + C; }
    const T* W() const { return mid - C; }
    const T* E() const { return mid + C; }
    const T* SW() const { return down - C; }
    const T* S() const { return down; }
    const T* SE() const { return down + C; }

    // Ring position k (KXRingPosition), without a branch.
    const T* Ring(int k) const
    {
        static constexpr int kRow[8] = {0, 0, 0, 1, 2, 2, 2, 1};
        static constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
        const T* const rows[3] = {up, mid, down};
        return rows[kRow[k]] + kDx[k] * C;
    }

    // Position i of the block in raster order: 0 NW, 1 N, 2 NE, 3 W, 4 centre, 5 E, 6 SW, 7 S,
    // 8 SE.
    const T* Cell(int i) const
    {
        const T* const rows[3] = {up, mid, down};
        return rows[i / 3] + (i % 3 - 1) * C;
    }
};

// Rows y - 1, y and y + 1 of an image (each through the image's own row order), for 1 <= y <=
// height - 2.
template <class T, int C>
struct KX3x3Rows {
    KX3x3Rows() = default;
    KX3x3Rows(const KXImage* img, int y)
        : up(img->RowAs<const T>(y - 1)), mid(img->RowAs<const T>(y)), down(img->RowAs<const T>(y + 1))
    {
    }
    KX3x3Block<T, C> At(int x) const
    {
        const ptrdiff_t o = (ptrdiff_t)x * C;
        return KX3x3Block<T, C>{up + o, mid + o, down + o};
    }

    const T* up = nullptr;
    const T* mid = nullptr;
    const T* down = nullptr;
};

// Base of the rules that keep nothing per row.
struct KX3x3NoRowState {
    void Row(int) {}
};

// One band of rows first..last of the written image, clipped to rows 1 .. height - 2 of the
// image read; columns 1 .. width - 2 of the image read.
template <class T, int C, class Rule>
void KX3x3Band(KXImage* image, const KXImage* read, int first, int last, Rule rule)
{
    const int w = read->width;
    const int y0 = std::max(first, 1), y1 = std::min(last, read->height - 2);
    for (int y = y0; y <= y1; ++y) {
        rule.Row(y);
        const KX3x3Rows<T, C> rows(read, y);
        T* out = image->RowAs<T>(y);
        for (int x = 1; x <= w - 2; ++x) rule(rows.At(x), out + (ptrdiff_t)x * C, x);
    }
}

// A whole pass over the written image's rows: in row bands through the thread pool (a KXErr of a
// band is thrown once every band has returned), or on the calling thread.
template <class T, int C, class Rule>
void KX3x3Pass(KXImage* image, const KXImage* read, bool parallel, const Rule& rule)
{
    if (read->width < 3 || read->height < 3) return;
    if (!parallel) {
        KX3x3Band<T, C>(image, read, 0, image->height - 1, rule);
        return;
    }
    QNMP_ParallelRows(image->height,
                      [&](int, bool, int first, int last) { KX3x3Band<T, C>(image, read, first, last, rule); });
}
