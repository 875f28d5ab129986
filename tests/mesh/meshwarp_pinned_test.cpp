// The bytes of the mesh warp under a swirling field with a fold, pinned as one hash per pixel
// type and computed with 1 and with 8 CPUs: 1 to 4 channels, nearest, bilinear and mip-mapped
// samples, drawing over and both averaging rules. Any faster path must reproduce these bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "tests/support/fixtures.h"
#include "tests/support/pinned_frame.h"

namespace meshwarp_pinned_test
{

namespace {

const int kW = 139, kH = 131;
const int kTypes[3] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

void FillSwirl(KXImage& field)
{
    const float cx = 0.5f * kW, cy = 0.5f * kH;
    FillImage(field, [&](int x, int y, int c) {
        const float dx = (float)x - cx, dy = (float)y - cy;
        const float d = std::sqrt(dx * dx + dy * dy) / cy;
        const float turn = 0.3f * std::exp(-(d - 0.5f) * (d - 0.5f) * 4.0f);
        const float fold = x > 90 && x < 100 ? 7.0f : 0.0f;
        return c == 0 ? -dy * turn + fold : dx * turn;
    });
}

uint64_t MeshWarpHash(int type)
{
    uint64_t h = 1469598103934665603ull;
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    FillSwirl(field);
    const struct {
        int sampling, mip, accumulate;
    } runs[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 0, 2}};
    for (int channels = 1; channels <= 4; ++channels)
        for (const auto& r : runs) {
            KXImage src(kW, kH, channels, type, 0), dst(kW, kH, channels, type, 0);
            FillNoise(src, (uint32_t)(channels * 13 + r.sampling + 3 * r.mip + 7 * r.accumulate));
            FillNoise(dst, 5);
            EXPECT_EQ(KXMeshWarp(&dst, &src, &field, r.sampling, r.mip, r.accumulate, nullptr, 0.0f, 1, 0, 0, 1.0f),
                      1);
            h = HashBytes(ImageBytes(dst), h);
        }
    return h;
}

}  // namespace

TEST(KXMeshWarp, PinnedBytes)
{
    const char* hashes[3] = {"bce0a00c555efb0f", "da48d08bdbdfbbdb", "c73c59dc1751ba5b"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(hashes[t], [&] { return MeshWarpHash(kTypes[t]); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

}  // namespace meshwarp_pinned_test
