// The bytes of the uv lookup (bilinear and through a mip-map at both biases, a rotation and a 2x
// minification) and of the displacement-map warp (splatted, nearest, supersampled, refilled),
// pinned as one hash per pixel type and computed with 1 and with 8 CPUs. Any faster path must
// reproduce these bytes exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/uvmap/kxdisplacementmap.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace uvmap_pinned_test
{

namespace {

const int kW = 141, kH = 131;
const int kTypes[3] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

// Pattern 0 turns the frame by 10 degrees over a texture of its size; pattern 1 reads every
// second pixel of a texture twice its size, with a ragged coverage and a few positions outside.
void FillUV(KXImage& uv, int pattern, int texW, int texH)
{
    const float c = std::cos(0.17453293f), s = std::sin(0.17453293f);
    FillImage(uv, [&](int x, int y, int ch) {
        float tx, ty;
        if (pattern == 0) {
            const float dx = (float)x - 0.5f * kW, dy = (float)y - 0.5f * kH;
            tx = 0.5f * kW + c * dx - s * dy;
            ty = 0.5f * kH + s * dx + c * dy;
        } else {
            tx = 2.0f * (float)x + 0.25f;
            ty = 2.0f * (float)y - 0.5f;
        }
        if (ch == 0) return tx / (float)(texW - 1);
        if (ch == 1) return ty / (float)(texH - 1);
        if (ch == 2) return 0.0f;
        return (x * 7 + y * 3) % 11 == 0 ? 0.5f : (x + y) % 17 == 0 ? 0.0f : 1.0f;
    });
}

// `t` indexes kTypes. In the short form each type takes one run: the 8-bit one the turn through
// bilinear samples, the others the minification through the mip-map at each bias.
uint64_t UVMapHash(int t)
{
    const int type = kTypes[t];
    uint64_t h = 1469598103934665603ull;
    for (int pattern = 0; pattern <= 1; ++pattern)
        for (int mode : {1, 2, 3}) {
            const bool shortRun = pattern == (t == 0 ? 0 : 1) && mode == t + 1;
            if (kShortTables && !shortRun) continue;
            const int texW = pattern ? 2 * kW : kW, texH = pattern ? 2 * kH : kH;
            KXImage texture(texW, texH, 4, type, 0), uv(kW, kH, 4, kKXPixelFloat, 0), dst(kW, kH, 4, type, 0);
            FillNoise(texture, (uint32_t)(pattern * 3 + mode));
            FillUV(uv, pattern, texW, texH);
            KXUVMap(&dst, &uv, &texture, mode);
            h = HashBytes(ImageBytes(dst), h);
        }
    return h;
}

// A swirl about the centre with a tear down a seam at two thirds of the width.
void FillMap(KXImage& map)
{
    const float cx = 0.5f * (float)(kW - 1), cy = 0.5f * (float)(kH - 1);
    FillImage(map, [&](int x, int y, int c) {
        const float dx = (float)x - cx, dy = (float)y - cy;
        const float a = 0.6f * std::exp(-(dx * dx + dy * dy) / (40.0f * 40.0f));
        float X = cx + dx * std::cos(a) - dy * std::sin(a), Y = cy + dx * std::sin(a) + dy * std::cos(a);
        if (x > 2 * kW / 3) X += 6.0f;
        X = std::fmin(std::fmax(X, 0.0f), (float)(kW - 1));
        Y = std::fmin(std::fmax(Y, 0.0f), (float)(kH - 1));
        const float white = map.pixelType == kKXPixelU8 ? 255.0f : map.pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
        const float v = c == 0 ? X / (float)(kW - 1) : c == 1 ? Y / (float)(kH - 1) : c == 2 ? 0.0f : 1.0f;
        return map.pixelType == kKXPixelFloat ? v : std::floor(v * white + 0.5f);
    });
}

const struct {
    int nearest, supersampling, large, fill;
} kDisplacementRuns[] = {{0, 1, 0, 0}, {0, 2, 0, 0}, {0, 2, 1, 0}, {1, 1, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 1}};

// The rows of kDisplacementRuns given, each output hashed after the last.
uint64_t DisplacementMapHash(int type, const std::vector<int>& rows)
{
    uint64_t h = 1469598103934665603ull;
    for (int row : rows) {
        const auto& r = kDisplacementRuns[row];
        KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0), map(kW, kH, 4, kKXPixelU16, 0);
        FillNoise(src, (uint32_t)(r.nearest + 2 * r.supersampling + 5 * r.fill));
        FillMap(map);
        EXPECT_EQ(KXWarpByDisplacementMap(&dst, &src, &map, (unsigned char)r.nearest, r.supersampling,
                                          (unsigned char)r.large, 0, 0.01f, (unsigned char)r.fill, 0.5f, nullptr),
                  0);
        h = HashBytes(ImageBytes(dst), h);
    }
    return h;
}

}  // namespace

// The sanitizer and 32-bit runs take the short form of both tables (tables.h says why).
TEST(UVMap, PinnedBytes)
{
    const char* whole[3] = {"7419ebbb36429d6b", "82c0a67a76b11dd2", "0e8cd5fbf279e3e3"};
    const char* shortForm[3] = {"d3419c4821bdfd7c", "c34dda4c336aea93", "3edd7acd9d0851a3"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(kShortTables ? shortForm[t] : whole[t], [&] { return UVMapHash(t); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

TEST(WarpByDisplacementMap, PinnedBytes)
{
    struct TypeRuns {
        std::vector<int> rows;  // of kDisplacementRuns
        const char* hash;
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5};
    const TypeRuns whole[3] = {{all, "a44630c803c47a1d"}, {all, "82823b55f93949fa"}, {all, "63a17cc0d28adbc0"}};
    // One row a type, the three between them taking each value of every column.
    const TypeRuns shortForm[3] = {{{2}, "cf033e368e5b2e5f"}, {{5}, "151b96a8d7af171e"}, {{4}, "03b1f39f94007c54"}};
    for (int t = 0; t < 3; ++t) {
        const TypeRuns& c = kShortTables ? shortForm[t] : whole[t];
        pinned_frame::ExpectPinned(c.hash, [&] { return DisplacementMapHash(kTypes[t], c.rows); },
                                   "pixel type " + std::to_string(kTypes[t]));
    }
}

}  // namespace uvmap_pinned_test
