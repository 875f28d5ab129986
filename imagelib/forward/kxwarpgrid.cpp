/*
 * Works out, for one line of source grid points, where each point lands in the target and which
 * level of detail suits it there. Columns and rows share the same template bodies, in which
 * kColumn tells which coordinate is fixed and which runs. A position is the source point plus the
 * scaled field vector, mapped by the supersampling mode and then nudged. A level comes from
 * displacing a 3 x 3 neighbourhood and measuring how far its points moved apart. Whole lines go
 * through the public single-point functions, so a line and a single point give the same value.
 */
#include "imagelib/forward/kxwarpgrid.h"

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/raster/kxfieldsample.h"

namespace {

using kxraster::FieldSample;

// Source point (x, y) of a grid line: along a column y runs, along a row x runs.
struct LinePoint {
    int x;
    int y;
};
template <bool kColumn>
LinePoint PointOf(int fixed, int i)
{
    return kColumn ? LinePoint{fixed, i} : LinePoint{i, fixed};
}

template <bool kColumn>
void DisplaceLine(const WarpParams* params, WarpPosition* positions, int fixed, int first, int last,
                  const KXImage* field, const KXImage* reference, float outScaleX, float outScaleY, float fieldScaleX,
                  float fieldScaleY, float amountX, float amountY, float offsetX, float offsetY)
{
    // Supersampling in passes stretches the source grid so that its last point lands (a - 1) / a
    // of a pixel beyond the reference's last column and row.
    float kx = 1.0f, ky = 1.0f;
    // With a = 2 and a last column of 99, kx is 99.5 / 99, so an unmoved point at 99 lands on
    // 99.5, and the pass offset of -0.5 brings it back to 99. Without the stretch, shifted passes
    // would leave the last column and row short. The reference must have a last column and row
    // above 0.
    if (!params->renderEnlarged) {
        const int a = params->supersample;
        const float frac = (float)(a - 1) / (float)a;
        kx = ((float)reference->lastColumn + frac) / (float)reference->lastColumn;
        ky = ((float)reference->lastRow + frac) / (float)reference->lastRow;
    }
    // Both ends are included, and nothing is written when first is beyond last.
    for (int i = first; i <= last; ++i) {
        const LinePoint s = PointOf<kColumn>(fixed, i);
        float vx, vy;
        // The field may have another resolution than the source, so the point is first scaled into
        // field coordinates.
        FieldSample(field, field->lastColumn, field->lastRow, field->rowStep, (float)s.x * fieldScaleX,
                    (float)s.y * fieldScaleY, &vx, &vy);
        const float px = (float)s.x + amountX * vx;
        const float py = (float)s.y + amountY * vy;
        WarpPosition& q = positions[i];
        if (!params->renderEnlarged) {
            // The stretch applies to the displaced point, and the offset is added afterwards,
            // unscaled.
            q.x = offsetX + kx * px;
            q.y = offsetY + ky * py;
        } else if (outScaleX != 1.0f) {
            // Drawing enlarged needs no pass offset, only a scale to target pixels. outScaleX
            // alone selects this branch; when it is 1 the plain branch below runs and outScaleY is
            // not read.
            q.x = outScaleX * px;
            q.y = outScaleY * py;
        } else {
            q.x = offsetX + px;
            q.y = offsetY + py;
        }
    }
    // Every point off source row 0 and column 0 moves by a further 0.0001 in both directions.
    if (fixed == 0) return;
    for (int i = first; i <= last; ++i) {
        if (i == 0) continue;
        positions[i].x = (float)((double)positions[i].x + 0.0001);
        positions[i].y = (float)((double)positions[i].y + 0.0001);
    }
}

// Neighbours of coordinate c on an axis of `size` pixels; across a border both are the same
// inner pixel.
struct Neighbours {
    int before;
    int centre;
    int after;
};
Neighbours NeighboursOf(int c, int size)
{
    // For size 5, coordinate 0 gives 1, 0, 1 and coordinate 4 gives 3, 4, 3. The size must be at
    // least 2; a size of 1 would give indices outside the axis.
    return {c == 0 ? 1 : c - 1, c, c + 1 > size - 1 ? size - 2 : c + 1};
}

// Diagonal neighbours start sqrt(2) away from the centre; this weight brings them back to 1, equal
// to the direct ones.
const double kCornerWeight = 0.70710678118654757;   // 1 / sqrt(2)
const float kInvLn2 = (float)1.4426950408889634;    // 1 / ln 2, held as a float
const double kLodReach = 32.0;                     // the level of detail stays within lodBias +/- this

// The level of detail from the nine displaced points of a neighbourhood: fieldCols and
// fieldRows are the field coordinates of the three columns and rows.
float NeighbourhoodLod(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias,
                       ptrdiff_t fieldRowStep, float amountX, float amountY, const int cols[3], const int rows[3],
                       const float fieldCols[3], const float fieldRows[3])
{
    // Indexed by row first, then column, with the point itself at [1][1].
    float dx[3][3], dy[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            float vx, vy;
            FieldSample(field, fieldLastColumn, fieldLastRow, fieldRowStep, fieldCols[i], fieldRows[j], &vx, &vy);
            dx[j][i] = (float)cols[i] + amountX * vx;
            dy[j][i] = (float)rows[j] + amountY * vy;
        }
    double sum = 0.0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // The centre has no distance to itself, which leaves eight neighbours and explains the
            // factor 0.125 below.
            if (i == 1 && j == 1) continue;
            const double ex = (double)dx[j][i] - (double)dx[1][1];
            const double ey = (double)dy[j][i] - (double)dy[1][1];
            const double d = std::sqrt(ex * ex + ey * ey);
            sum += (i == 1 || j == 1) ? d : d * kCornerWeight;
        }
    // An unmoved neighbourhood gives 4 * 1 + 4 * sqrt(2) * 0.7071 = 8, so m is 1 and the level
    // equals lodBias. Mirrored border neighbours are also one pixel away and give the same result.
    const float m = (float)sum * 0.125f;
    // A collapsed neighbourhood (m = 0) or one that is not a number reads the coarsest reach;
    // the reach keeps the levels finite so that interpolating them never meets inf - inf.
    if (!(m > 0.0f)) return (float)((double)lodBias + kLodReach);
    // The natural logarithm is turned into log2. Stretching to twice the size gives m = 2 and a
    // level of lodBias - 1, which is finer; shrinking to half gives lodBias + 1.
    double octaves = std::log((double)m) * (double)kInvLn2;
    // An infinite m passes the test above and is limited here.
    if (octaves > kLodReach) octaves = kLodReach;
    if (octaves < -kLodReach) octaves = -kLodReach;
    return (float)((double)lodBias - octaves);
}

// A point of a grid line: the field coordinates of the line's fixed axis come from the caller,
// those of the running axis are computed here.
template <bool kColumn>
float PointLod(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias, ptrdiff_t fieldRowStep,
               float amountX, float amountY, float fieldScaleX, float fieldScaleY, const int cols[3],
               const int rows[3], const float fieldLine[3])
{
    // A grid column runs over rows and a grid row runs over columns, so the three running
    // coordinates and their scale are picked to match.
    const int* running = kColumn ? rows : cols;
    const float scale = kColumn ? fieldScaleY : fieldScaleX;
    const float fieldRunning[3] = {(float)running[0] * scale, (float)running[1] * scale, (float)running[2] * scale};
    // NeighbourhoodLod expects column coordinates first, so the fixed line's values go first for a
    // grid column and second for a grid row.
    return NeighbourhoodLod(field, fieldLastColumn, fieldLastRow, lodBias, fieldRowStep, amountX, amountY, cols, rows,
                            kColumn ? fieldLine : fieldRunning, kColumn ? fieldRunning : fieldLine);
}

template <bool kColumn>
void LodLine(const WarpParams* params, float* lods, int fixed, int first, int last)
{
    // The two ends are written without a further test below, so an empty range has to leave here.
    if (first > last) return;
    const KXImage* field = params->vectorField;
    // Maps the last source column onto the last field column; the line below does the same for
    // rows.
    const float sx = (float)(params->fieldWidth - 1) / (float)(params->sourceWidth - 1);
    const float sy = (float)(params->fieldHeight - 1) / (float)(params->sourceHeight - 1);
    // Converts displacements from field pixels to source pixels: a field 50 wide over a source 99
    // wide gives sx = 0.5, so at amount 1 a vector of 1 moves a point by 2 source pixels.
    const float ax = params->amount / sx;
    const float ay = params->amount / sy;
    // The fixed axis has the same three coordinates for the whole line, so they are computed once;
    // the running axis is looked up point by point in the lambda.
    const Neighbours line = NeighboursOf(fixed, kColumn ? params->sourceWidth : params->sourceHeight);
    const float lineScale = kColumn ? sx : sy;
    const float fieldLine[3] = {(float)line.before * lineScale, (float)line.centre * lineScale,
                                (float)line.after * lineScale};
    auto at = [&](int i) {
        const Neighbours n = NeighboursOf(i, kColumn ? params->sourceHeight : params->sourceWidth);
        if (kColumn)
            return GridPointLodColumn(field, field->lastColumn, field->lastRow, params->lodBias, field->rowStep, ax,
                                      ay, sx, sy, line.before, line.centre, line.after, n.before, n.centre, n.after,
                                      fieldLine[0], fieldLine[1], fieldLine[2]);
        return GridPointLodRow(field, field->lastColumn, field->lastRow, params->lodBias, field->rowStep, ax, ay, sx,
                               sy, n.before, n.centre, n.after, line.before, line.centre, line.after, fieldLine[0],
                               fieldLine[1], fieldLine[2]);
    };
    // The points do not depend on each other, so the order is free. When first equals last, the
    // same value is simply written twice.
    lods[first] = at(first);
    lods[last] = at(last);
    for (int i = first + 1; i < last; ++i) lods[i] = at(i);
}

}  // namespace

void DisplaceGridColumn(const WarpParams* params, WarpPosition* positions, int x, int firstRow, int lastRow,
                        const KXImage* field, const KXImage* reference, float outScaleX, float outScaleY,
                        float fieldScaleX, float fieldScaleY, float amountX, float amountY, float offsetX,
                        float offsetY)
{
    // The array is indexed by source row, not from firstRow, so it must reach index lastRow.
    DisplaceLine<true>(params, positions, x, firstRow, lastRow, field, reference, outScaleX, outScaleY, fieldScaleX,
                       fieldScaleY, amountX, amountY, offsetX, offsetY);
}

void DisplaceGridRow(const WarpParams* params, WarpPosition* positions, int y, int firstColumn, int lastColumn,
                     const KXImage* field, const KXImage* reference, float outScaleX, float outScaleY,
                     float fieldScaleX, float fieldScaleY, float amountX, float amountY, float offsetX,
                     float offsetY)
{
    DisplaceLine<false>(params, positions, y, firstColumn, lastColumn, field, reference, outScaleX, outScaleY,
                        fieldScaleX, fieldScaleY, amountX, amountY, offsetX, offsetY);
}

void GridLodColumn(const WarpParams* params, float* lods, int x, int firstRow, int lastRow)
{
    LodLine<true>(params, lods, x, firstRow, lastRow);
}

void GridLodRow(const WarpParams* params, float* lods, int y, int firstColumn, int lastColumn)
{
    LodLine<false>(params, lods, y, firstColumn, lastColumn);
}

// The column coordinates in the field arrive ready made; the three rows are scaled here with
// fieldScaleY, and fieldScaleX has no influence on the result.
float GridPointLodColumn(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias,
                         ptrdiff_t fieldRowStep, float amountX, float amountY, float fieldScaleX, float fieldScaleY,
                         int left, int centreX, int right, int top, int centreY, int bottom, float fieldLeft,
                         float fieldCentre, float fieldRight)
{
    const int cols[3] = {left, centreX, right}, rows[3] = {top, centreY, bottom};
    const float fieldLine[3] = {fieldLeft, fieldCentre, fieldRight};
    return PointLod<true>(field, fieldLastColumn, fieldLastRow, lodBias, fieldRowStep, amountX, amountY, fieldScaleX,
                          fieldScaleY, cols, rows, fieldLine);
}

// The mirror case: the row coordinates in the field arrive ready made, and only fieldScaleX takes
// part, for the three columns.
float GridPointLodRow(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias,
                      ptrdiff_t fieldRowStep, float amountX, float amountY, float fieldScaleX, float fieldScaleY,
                      int left, int centreX, int right, int top, int centreY, int bottom, float fieldTop,
                      float fieldCentre, float fieldBottom)
{
    const int cols[3] = {left, centreX, right}, rows[3] = {top, centreY, bottom};
    const float fieldLine[3] = {fieldTop, fieldCentre, fieldBottom};
    return PointLod<false>(field, fieldLastColumn, fieldLastRow, lodBias, fieldRowStep, amountX, amountY, fieldScaleX,
                           fieldScaleY, cols, rows, fieldLine);
}
