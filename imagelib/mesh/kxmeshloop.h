#pragma once
// The one mesh loop of every mesh-warp dispatcher and the field sampler it reads corners with.
// For each cell, rows from the top and cells from the left, the loop builds the corners P00, P10
// and P01 into a three-corner buffer and draws (P00, P10, P01), then builds P11 into the first
// slot and draws (P11, P10, P01). Every corner is built anew for every cell it belongs to, from
// the same numbers, so neighbouring triangles share their edges bit for bit. The loop skips no
// cell and no triangle (rejection is the kernels' work) and only reads the context.
//
// A corner policy fills the source side of a corner from its source pixel (i, j):
//   SourcePixelCorners  source position (i, j) in source pixels, level of detail 0 (nearest and
//                       bilinear paths);
//   MipCorners          (i / (W - 1), j / (H - 1)), the fractions the pyramid samplers take, and
//                       the level of detail the context's lodImage holds at (i, j).
#include <cstddef>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/raster/kxfieldsample.h"

// The field's vector at source position (x, y) (whole numbers on the mesh, both at or above 0),
// with sx and sy field pixels per source pixel. Both scales exactly 1: the stored pixel (x, y)
// itself, bit for bit, without a clamp. Otherwise the bilinear sample at (x sx, y sy), held in the
// field's last cell at and beyond its last column and row; a field one pixel wide or high reads
// its single column or row. Rows are read through the field's bottom-up flag.
inline void MeshWarpSampleVector(const KXImage* field, float x, float y, float sx, float sy, float* vx, float* vy)
{
    if (sx == 1.0f && sy == 1.0f) {
        const uint8_t* p = field->Row(KXTruncInt32(y)) + (ptrdiff_t)KXTruncInt32(x) * field->bytesPerPixel;
        std::memcpy(vx, p, sizeof(float));
        std::memcpy(vy, p + sizeof(float), sizeof(float));
        return;
    }
    kxraster::FieldSample(field, field->lastColumn, field->lastRow, field->rowStep, x * sx, y * sy, vx, vy);
}

namespace kxmesh {

struct SourcePixelCorners {
    explicit SourcePixelCorners(const MeshWarpContext&) {}
    void Source(int i, int j, WarpVertex& v) const
    {
        v.srcX = (float)i;
        v.srcY = (float)j;
        v.lod = 0.0f;
    }
};

class MipCorners
{
public:
    explicit MipCorners(const MeshWarpContext& c)
        : lod(c.lodImage), lastColumn((float)(c.sourceWidth - 1)), lastRow((float)(c.sourceHeight - 1))
    {
    }
    void Source(int i, int j, WarpVertex& v) const
    {
        v.srcX = (float)i / lastColumn;
        v.srcY = (float)j / lastRow;
        std::memcpy(&v.lod, lod->Row(j) + (ptrdiff_t)i * lod->bytesPerPixel, sizeof(float));
    }

private:
    const KXImage* lod;
    float lastColumn;
    float lastRow;
};

}  // namespace kxmesh

// The displaced mesh of one call, in source pixels: per call, as floats, the field scales
// sx = (fieldWidth - 1) / (sourceWidth - 1) and sy likewise and the factors ax = amount / sx and
// ay = amount / sy; source pixel (i, j) moves to (i + ax vx, j + ay vy), (vx, vy) the field's
// vector there. A source narrower or lower than 2 pixels has no mesh; a field scale that is not
// above 0 (a field one pixel wide or high, or empty, whose size differs from the source's) would
// make the factors infinite: no mesh either.
class MeshWarpGrid
{
public:
    MeshWarpGrid(const MeshWarpContext& c, float amount) : field(c.vectorField)
    {
        if (c.sourceWidth < 2 || c.sourceHeight < 2) return;
        sx = (float)(c.fieldWidth - 1) / (float)(c.sourceWidth - 1);
        sy = (float)(c.fieldHeight - 1) / (float)(c.sourceHeight - 1);
        if (!(sx > 0.0f && sy > 0.0f)) return;
        ax = amount / sx;
        ay = amount / sy;
        valid = true;
    }
    bool Valid() const { return valid; }
    void Displace(int i, int j, float* x, float* y) const
    {
        float vx, vy;
        MeshWarpSampleVector(field, (float)i, (float)j, sx, sy, &vx, &vy);
        *x = (float)i + ax * vx;
        *y = (float)j + ay * vy;
    }

private:
    const KXImage* field;
    float sx = 0.0f, sy = 0.0f, ax = 0.0f, ay = 0.0f;
    bool valid = false;
};

// Runs `kernel` over every triangle of the mesh the context describes (MeshWarpGrid), with the
// target scales Rx = (targetWidth - 1) / (sourceWidth - 1) and Ry likewise as floats: the corner of
// source pixel (i, j) lies at ((i + ax vx) Rx, (j + ay vy) Ry).
template <class Corners, class Kernel>
void MeshWarpMeshLoop(const MeshWarpContext* context, float amount, Kernel&& kernel)
{
    const MeshWarpContext& c = *context;
    const MeshWarpGrid grid(c, amount);
    if (!grid.Valid()) return;
    const float rx = (float)(c.targetWidth - 1) / (float)(c.sourceWidth - 1);
    const float ry = (float)(c.targetHeight - 1) / (float)(c.sourceHeight - 1);
    const int lastColumn = c.targetWidth - 1, lastRow = c.targetHeight - 1;
    const Corners corners(c);

    auto build = [&](int i, int j, WarpVertex& v) {
        float x, y;
        grid.Displace(i, j, &x, &y);
        v.x = x * rx;
        v.y = y * ry;
        corners.Source(i, j, v);
    };

    WarpVertex tri[3];
    for (int y = 0; y + 1 < c.sourceHeight; ++y) {
        for (int x = 0; x + 1 < c.sourceWidth; ++x) {
            build(x, y, tri[0]);
            build(x + 1, y, tri[1]);
            build(x, y + 1, tri[2]);
            kernel(tri, c.mipMap, c.source, c.target, c.countImage, lastColumn, lastRow);
            build(x + 1, y + 1, tri[0]);
            kernel(tri, c.mipMap, c.source, c.target, c.countImage, lastColumn, lastRow);
        }
    }
}
