// Level of detail of the mip-mapped backward warp: how much the displaced positions of a pixel's
// neighbours spread compared with their undisplaced distances, as a fractional mip level.
#include <cmath>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "imagelib/warp/kxwarpinverse_rows.h"

namespace {

const float kDiagonalWeight = 0.707106781187f;
const float kInverseLn2 = (float)(1.0 / 0.69314718055994530942);

// Displaced positions P = (x + Fx, y + Fy) of one row, the field read bilinearly at (x sx, y sy).
void DisplacedRow(const KXImage* field, int y, int width, float sx, float sy, float* out)
{
    int j;
    float fy;
    kxwarp::CellAxis((float)y * sy, field->height, &j, &fy);
    const float* f0 = field->RowAs<float>(j);
    const float* f1 = field->RowAs<float>(j + 1);
    for (int x = 0; x < width; ++x) {
        int i;
        float fx;
        kxwarp::CellAxis((float)x * sx, field->width, &i, &fx);
        for (int c = 0; c < 2; ++c) {
            const float top = f0[2 * i + c] + (f0[2 * i + 2 + c] - f0[2 * i + c]) * fx;
            const float bottom = f1[2 * i + c] + (f1[2 * i + 2 + c] - f1[2 * i + c]) * fx;
            out[2 * x + c] = (c == 0 ? (float)x : (float)y) + top + (bottom - top) * fy;
        }
    }
}

inline float Distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void WarpInverseLevelOfDetail(KXImage* lod, const KXImage* field, float bias, int maxLevel)
{
    const int W = lod->width, H = lod->height;
    const float sx = (float)(field->width - 1) / (float)(W - 1);
    const float sy = (float)(field->height - 1) / (float)(H - 1);
    // Three rows of displaced positions: above, current, below.
    KXScratch<float> rows((size_t)W * 6);
    float* ring[3] = {rows.get(), rows.get() + 2 * W, rows.get() + 4 * W};
    DisplacedRow(field, 0, W, sx, sy, ring[1]);
    if (H > 1) DisplacedRow(field, 1, W, sx, sy, ring[2]);
    const float diagonal = std::sqrt(2.0f);
    for (int y = 0; y < H; ++y) {
        if (y > 0) {
            float* oldest = ring[0];
            ring[0] = ring[1];
            ring[1] = ring[2];
            ring[2] = oldest;
            if (y + 1 < H) DisplacedRow(field, y + 1, W, sx, sy, ring[2]);
        }
        float* out = lod->RowAs<float>(y);
        for (int x = 0; x < W; ++x) {
            const float* p = ring[1] + 2 * x;
            float stretch;
            if (x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2) {
                const float sides = Distance(ring[1] + 2 * (x - 1), p) + Distance(ring[1] + 2 * (x + 1), p) +
                                    Distance(ring[0] + 2 * x, p) + Distance(ring[2] + 2 * x, p);
                const float diagonals = Distance(ring[0] + 2 * (x - 1), p) + Distance(ring[0] + 2 * (x + 1), p) +
                                        Distance(ring[2] + 2 * (x - 1), p) + Distance(ring[2] + 2 * (x + 1), p);
                stretch = (sides + kDiagonalWeight * diagonals) * 0.125f;
            } else {
                float moved = 0.0f, rest = 0.0f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= W || y + dy < 0 || y + dy >= H) continue;
                        moved += Distance(ring[1 + dy] + 2 * (x + dx), p);
                        rest += (dx != 0 && dy != 0) ? diagonal : 1.0f;
                    }
                stretch = moved / rest;
            }
            float level = std::log(stretch) * kInverseLn2 + bias;
            // A level that is not a number (a field of NaN) samples the full resolution.
            if (!(level >= 0.01f)) level = 0.0f;
            if (level > (float)maxLevel) level = (float)maxLevel;
            out[x] = level;
        }
    }
}
