// The bytes of the forward warp under a wavy field with and without a fold, pinned as one hash per pixel type
// with 1 and with 8 CPUs: grid steps 1 and 4, both write rules, bilinear and nearest
// samples, an enlarged render and mip-maps, with a matte; and under amounts that throw the grid's
// corners far outside the target. Any faster path must reproduce them.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kxwarpforward.h"
#include "tests/support/fixtures.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace warpforward_pinned_test
{

namespace {

const int kW = 143, kH = 131;
const struct {
    int rule, supersample, step, sampling, big, mode;
} kRuns[] = {{0, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 4, 1, 1, 1}, {0, 1, 4, 0, 1, 1},
             {1, 2, 1, 1, 1, 1}, {1, 2, 1, 1, 0, 1}, {1, 1, 4, 1, 1, 3}, {0, 1, 1, 1, 1, 2}};

// The rows of kRuns given, in turn, each output hashed after the last.
uint64_t ForwardWarpHash(int type, bool folded, const std::vector<int>& rows)
{
    uint64_t h = 1469598103934665603ull;
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    FillImage(field, [&](int x, int y, int c) {
        const float fold = folded && x > 60 && x < 70 ? -9.0f : 0.0f;
        return c == 0 ? 6.0f * std::sin((float)y * 0.07f) + fold : 4.0f * std::cos((float)x * 0.09f);
    });
    for (int row : rows) {
        const auto& r = kRuns[row];
        KXImage src(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0), matte(kW, kH, 1, kKXPixelU8, 0);
        FillNoise(src, (uint32_t)(r.rule + 2 * r.supersample + 5 * r.step + 11 * r.mode));
        EXPECT_EQ(KXWarpForwardFiltered(&dst, &src, &field, r.rule, r.supersample, 1.0f, r.step, 1, 1, 1, r.sampling,
                                        nullptr, r.rule ? &matte : nullptr, r.big != 0, r.mode, nullptr),
                  1);
        h = HashBytes(ImageBytes(dst), h);
        if (r.rule) h = HashBytes(ImageBytes(matte), h);
    }
    return h;
}

// A 9 x 15 grid of 16-bit pixels whose vectors of up to 5 pixels the amounts carry from a few
// target widths to 1e14 pixels away: corners far outside, triangles that miss the target or cross
// it, under both rules, both walks, grid steps 1, 2 and 4 and the mip-map path.
uint64_t FarHash()
{
    KXImage field(9, 15, 2, kKXPixelFloat, 0);
    pinned_frame::FillSmallVectors(field);
    const struct {
        int rule, step, sampling, traversal, mode;
    } runs[] = {{0, 1, 1, 1, 1}, {1, 1, 0, 1, 1}, {1, 1, 1, 0, 1}, {0, 4, 1, 1, 1}, {1, 4, 0, 1, 1}, {1, 2, 1, 1, 3}};
    uint64_t h = 1469598103934665603ull;
    for (float amount : {-2.93892973e13f, 1e7f, -37.5f})
        for (const auto& r : runs) {
            KXImage src(9, 15, 4, kKXPixelU16, 0), dst(9, 15, 4, kKXPixelU16, 0), matte(9, 15, 1, kKXPixelU8, 0);
            FillNoise(src, (uint32_t)(r.rule + 5 * r.step + 11 * r.mode));
            EXPECT_EQ(KXWarpForwardFiltered(&dst, &src, &field, r.rule, 1, amount, r.step, 1, 1, r.traversal,
                                            r.sampling, nullptr, r.rule ? &matte : nullptr, true, r.mode, nullptr),
                      1);
            h = HashBytes(ImageBytes(dst), h);
            if (r.rule) h = HashBytes(ImageBytes(matte), h);
        }
    return h;
}

}  // namespace

// Where a fold lays fragments from two bands onto one pixel, the running mean must still take them
// in the one-band order: the folded field gives the 1-CPU bytes with 8 CPUs on every run, however
// the bands happen to finish.
TEST(KXWarpForward, PinnedBytes)
{
    struct TypeRuns {
        int type;
        std::vector<int> rows;  // of kRuns
        const char* smooth;
        const char* folded;
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<TypeRuns> whole{{kKXPixelU8, all, "5cef8392f7e08425", "007d8d62567131b6"},
                                      {kKXPixelU16, all, "27d2aa2a7d37082e", "ec7669d3404e9145"},
                                      {kKXPixelFloat, all, "72c22226503bdb4f", "34a451a93c61a1c0"}};
    // A few rows per type that between them take every value of each column of kRuns.
    const std::vector<TypeRuns> shortForm{{kKXPixelU8, {3, 6}, "a91c6403fd4d7ff1", "cfad6821eb506591"},
                                          {kKXPixelU16, {5, 7}, "ad9f06d5a2628bb9", "ec5d6f6ad89a23ca"},
                                          {kKXPixelFloat, {1, 2}, "1d0702de3d9fd730", "955fab1c953c5fe1"}};
    // The sanitizer and 32-bit runs take the short form (tables.h says why).
    const std::vector<TypeRuns>& table = kShortTables ? shortForm : whole;
    const int foldedRunsOn8 = kShortTables ? 2 : 4;
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        for (const TypeRuns& t : table) {
            EXPECT_EQ(HashText(ForwardWarpHash(t.type, false, t.rows)), t.smooth)
                << "pixel type " << t.type << ", " << cpus << " CPUs";
            for (int run = 0; run < (cpus == 1 ? 1 : foldedRunsOn8); ++run)
                EXPECT_EQ(HashText(ForwardWarpHash(t.type, true, t.rows)), t.folded)
                    << "pixel type " << t.type << ", " << cpus << " CPUs, run " << run;
        }
    }
}

TEST(KXWarpForward, FarCornersPinnedBytes)
{
    pinned_frame::ExpectPinned("9b1208ea15395909", FarHash, "16-bit");
}

}  // namespace warpforward_pinned_test
