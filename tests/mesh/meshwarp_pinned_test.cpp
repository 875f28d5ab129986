// The bytes of the mesh warp, pinned as one hash per pixel type and computed with 1 and with 8
// CPUs: 1 to 4 channels, nearest, bilinear and mip-mapped samples, drawing over and both
// averaging rules, under a swirling field with a fold and under amounts that throw the mesh's
// corners far outside the target. Any faster path must reproduce these bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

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

// Every run of the table at one channel count over the source size of `field`, each output hashed
// after `h`.
uint64_t MeshWarpHash(int type, int channels, KXImage& field, float amount, uint64_t h)
{
    const struct {
        int sampling, mip, accumulate;
    } runs[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 0, 2}};
    for (const auto& r : runs) {
        KXImage src(field.width, field.height, channels, type, 0), dst(field.width, field.height, channels, type, 0);
        FillNoise(src, (uint32_t)(channels * 13 + r.sampling + 3 * r.mip + 7 * r.accumulate));
        FillNoise(dst, 5);
        EXPECT_EQ(KXMeshWarp(&dst, &src, &field, r.sampling, r.mip, r.accumulate, nullptr, 0.0f, 1, 0, 0, amount), 1);
        h = HashBytes(ImageBytes(dst), h);
    }
    return h;
}

uint64_t SwirlHash(int type)
{
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    FillSwirl(field);
    uint64_t h = 1469598103934665603ull;
    for (int channels = 1; channels <= 4; ++channels) h = MeshWarpHash(type, channels, field, 1.0f, h);
    return h;
}

// A 9 x 15 mesh of 16-bit RGB whose vectors of up to 5 pixels the amounts carry from a few target
// widths to 1e14 pixels away: corners far outside, triangles that miss the target or cross it, and
// a running mean over the ones that land.
uint64_t FarHash()
{
    KXImage field(9, 15, 2, kKXPixelFloat, 0);
    FillImage(field, [](int x, int y, int c) {
        const float fx = (float)x, fy = (float)y;
        return 5.0f * (c == 0 ? std::sin(1.3f * fx + 0.7f * fy) : std::cos(0.9f * fx - 1.1f * fy));
    });
    uint64_t h = 1469598103934665603ull;
    for (float amount : {-2.93892973e13f, 1e7f, -37.5f}) h = MeshWarpHash(kKXPixelU16, 3, field, amount, h);
    return h;
}

}  // namespace

TEST(KXMeshWarp, PinnedBytes)
{
    const char* hashes[3] = {"bce0a00c555efb0f", "da48d08bdbdfbbdb", "c73c59dc1751ba5b"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(hashes[t], [&] { return SwirlHash(kTypes[t]); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

TEST(KXMeshWarp, FarCornersPinnedBytes)
{
    pinned_frame::ExpectPinned("f6a38a505a7bd7ad", FarHash, "16-bit RGB");
}

}  // namespace meshwarp_pinned_test
