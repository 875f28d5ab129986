// The bytes of the mesh warp, pinned as one hash per pixel type and computed with 1 and with 8
// CPUs: 1 to 4 channels, nearest, bilinear and mip-mapped samples, drawing over and both
// averaging rules, under a swirling field with a fold and under amounts that throw the mesh's
// corners far outside the target. Any faster path must reproduce these bytes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "tests/support/fixtures.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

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

const struct {
    int sampling, mip, accumulate;
} kRuns[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 0, 2}};
const std::vector<int> kAllRuns{0, 1, 2, 3, 4, 5, 6};

// The rows of kRuns given, at one channel count over the source size of `field`, each output
// hashed after `h`.
uint64_t MeshWarpHash(int type, int channels, KXImage& field, float amount, uint64_t h, const std::vector<int>& rows)
{
    for (int row : rows) {
        const auto& r = kRuns[row];
        KXImage src(field.width, field.height, channels, type, 0), dst(field.width, field.height, channels, type, 0);
        FillNoise(src, (uint32_t)(channels * 13 + r.sampling + 3 * r.mip + 7 * r.accumulate));
        FillNoise(dst, 5);
        EXPECT_EQ(KXMeshWarp(&dst, &src, &field, r.sampling, r.mip, r.accumulate, nullptr, 0.0f, 1, 0, 0, amount), 1);
        h = HashBytes(ImageBytes(dst), h);
    }
    return h;
}

// `t` indexes kTypes. The short form takes one row of kRuns per channel count, turning with the
// channel count and the type so that the three types between them take every row.
uint64_t SwirlHash(int t)
{
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    FillSwirl(field);
    uint64_t h = 1469598103934665603ull;
    for (int channels = 1; channels <= 4; ++channels) {
        const std::vector<int> shortRows{(channels - 1 + 4 * t) % 7};
        h = MeshWarpHash(kTypes[t], channels, field, 1.0f, h, kShortTables ? shortRows : kAllRuns);
    }
    return h;
}

// A 9 x 15 mesh of 16-bit RGB whose vectors of up to 5 pixels the amounts carry from a few target
// widths to 1e14 pixels away: corners far outside, triangles that miss the target or cross it, and
// a running mean over the ones that land.
uint64_t FarHash()
{
    KXImage field(9, 15, 2, kKXPixelFloat, 0);
    pinned_frame::FillSmallVectors(field);
    uint64_t h = 1469598103934665603ull;
    for (float amount : {-2.93892973e13f, 1e7f, -37.5f}) h = MeshWarpHash(kKXPixelU16, 3, field, amount, h, kAllRuns);
    return h;
}

// Supersampled by 2 and by 3, drawing over and both averaging rules, 3 channels under small
// vectors that turn from pixel to pixel (folds included): the reduction of every kind of target.
uint64_t SupersampledHash(int type)
{
    KXImage field(41, 29, 2, kKXPixelFloat, 0);
    pinned_frame::FillSmallVectors(field);
    uint64_t h = 1469598103934665603ull;
    for (int factor : {2, 3})
        for (int accumulate : {0, 1, 2}) {
            KXImage src(41, 29, 3, type, 0), dst(41, 29, 3, type, 0);
            pinned_frame::FillFrame(src, (uint32_t)(factor + 3 * accumulate));
            FillNoise(dst, 5);
            EXPECT_EQ(KXMeshWarp(&dst, &src, &field, accumulate == 1, 0, accumulate, nullptr, 0.0f, factor, 0, 0, 0.4f),
                      1);
            h = HashBytes(ImageBytes(dst), h);
        }
    return h;
}

}  // namespace

TEST(KXMeshWarp, SupersampledPinnedBytes)
{
    const char* pinned[3] = {"872c7953c1ff6d58", "e21394e05c59c692", "977c3fdadd2678fd"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(pinned[t], [&] { return SupersampledHash(kTypes[t]); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

TEST(KXMeshWarp, PinnedBytes)
{
    const char* whole[3] = {"bce0a00c555efb0f", "da48d08bdbdfbbdb", "c73c59dc1751ba5b"};
    const char* shortForm[3] = {"a8e66df9878ca30d", "eea4c0e593c115ad", "a3058ae5265ca816"};
    // The sanitizer and 32-bit runs take the short form (tables.h says why).
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(kShortTables ? shortForm[t] : whole[t], [&] { return SwirlHash(t); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

TEST(KXMeshWarp, FarCornersPinnedBytes)
{
    pinned_frame::ExpectPinned("f6a38a505a7bd7ad", FarHash, "16-bit RGB");
}

}  // namespace meshwarp_pinned_test
