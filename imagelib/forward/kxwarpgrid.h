#pragma once
// Displaced target positions and levels of detail of the forward warp's source grid, one grid
// line at a time: a grid column (x fixed, y running) or a grid row (y fixed, x running). Results
// go into arrays indexed by the absolute source coordinate along the line. Nothing here
// allocates, draws or fails.
#include <cstddef>

class KXImage;
struct WarpParams;

struct WarpPosition {
    float x;
    float y;
};

// positions[y] for y = firstRow..lastRow: the target position of source point (x, y) moved by
// the field sampled at (x fieldScaleX, y fieldScaleY) times (amountX, amountY), mapped into the
// target by the supersampling mode of `params`; points off source row and column 0 are moved
// by a further (0.0001, 0.0001).
void DisplaceGridColumn(const WarpParams* params, WarpPosition* positions, int x, int firstRow, int lastRow,
                        const KXImage* field, const KXImage* reference, float outScaleX, float outScaleY,
                        float fieldScaleX, float fieldScaleY, float amountX, float amountY, float offsetX,
                        float offsetY);
// positions[x] for x = firstColumn..lastColumn, the same for source point (x, y).
void DisplaceGridRow(const WarpParams* params, WarpPosition* positions, int y, int firstColumn, int lastColumn,
                     const KXImage* field, const KXImage* reference, float outScaleX, float outScaleY,
                     float fieldScaleX, float fieldScaleY, float amountX, float amountY, float offsetX,
                     float offsetY);

// lods[y] for y = firstRow..lastRow: lodBias - log2 of the mean stretch of the displaced
// neighbourhood of source point (x, y), kept within lodBias +/- 32 (a neighbourhood collapsed to a
// point, or one that is not a number, gives lodBias + 32).
void GridLodColumn(const WarpParams* params, float* lods, int x, int firstRow, int lastRow);
// lods[x] for x = firstColumn..lastColumn, the same for source point (x, y).
void GridLodRow(const WarpParams* params, float* lods, int y, int firstColumn, int lastColumn);

// The level of detail of one point from its neighbourhood: the three source columns (left,
// centre, right) and rows (top, centre, bottom) and the field coordinates of the line's fixed
// axis (the three columns for a grid column, the three rows for a grid row), which the caller
// computes once per line.
float GridPointLodColumn(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias,
                         ptrdiff_t fieldRowStep, float amountX, float amountY, float fieldScaleX, float fieldScaleY,
                         int left, int centreX, int right, int top, int centreY, int bottom, float fieldLeft,
                         float fieldCentre, float fieldRight);
float GridPointLodRow(const KXImage* field, int fieldLastColumn, int fieldLastRow, float lodBias,
                      ptrdiff_t fieldRowStep, float amountX, float amountY, float fieldScaleX, float fieldScaleY,
                      int left, int centreX, int right, int top, int centreY, int bottom, float fieldTop,
                      float fieldCentre, float fieldBottom);
