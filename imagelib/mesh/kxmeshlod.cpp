// The level of detail of every source pixel on the mip-mapped path of the mesh warp.
#include <cmath>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "imagelib/mesh/kxmeshwarp.h"

namespace {

// The length of (dx, dy), in double, rounded to float.
float Length(float dx, float dy) { return (float)std::sqrt((double)dx * (double)dx + (double)dy * (double)dy); }

}  // namespace

void MeshWarpLevelOfDetail(const MeshWarpContext* context, float amount, float lastLevel)
{
    const MeshWarpContext& c = *context;
    KXImage* lod = c.lodImage;
    const MeshWarpGrid grid(c, amount);
    const float perOctave = (float)(1.0 / std::log(2.0));
    for (int y = 0; y < c.sourceHeight; ++y) {
        uint8_t* row = lod->Row(y);
        for (int x = 0; x < c.sourceWidth; ++x) {
            float level = 0.0f;
            if (grid.Valid()) {
                float px, py;
                grid.Displace(x, y, &px, &py);
                float undistorted = 0.0f, distorted = 0.0f;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j) {
                        if ((i == 0 && j == 0) || x + i < 0 || y + j < 0 || x + i >= c.sourceWidth ||
                            y + j >= c.sourceHeight)
                            continue;
                        float qx, qy;
                        grid.Displace(x + i, y + j, &qx, &qy);
                        distorted = distorted + Length(qx - px, qy - py);
                        undistorted = undistorted + Length((float)i, (float)j);
                    }
                level = (float)(std::log((double)undistorted / (double)distorted) * (double)perOctave);
                // The samplers take any finite level; a collapsed neighbourhood wants the coarsest.
                if (!std::isfinite(level)) level = level > 0.0f ? lastLevel : 0.0f;
            }
            std::memcpy(row + (ptrdiff_t)x * lod->bytesPerPixel, &level, sizeof level);
        }
    }
}
