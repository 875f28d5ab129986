// The bytes of the homography warp (a perspective field, then the backward warp through it) and
// of the corner pin, pinned as one hash per pixel type and computed with 1 and with 8 CPUs: 1 to
// 4 channels, both border rules with and without a matte, bilinear and mip-mapped samples, and
// every warp method of the corner pin. Any faster path must reproduce these bytes exactly.
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/projective/kxcornerpin.h"
#include "imagelib/projective/kxhomography.h"
#include "imagelib/warp/kxwarpinverse.h"
#include "tests/support/fixtures.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace warp_pinned_test
{

namespace {

const int kW = 157, kH = 133;
const int kTypes[3] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};

// A perspective that shrinks the top, turns a little and reaches past the frame on one side.
KXMatrix3 Perspective()
{
    const KXHomographyPair pair{};
    KXPoint3 from[4], to[4];
    pair.QuadFromRect(from, 0.0f, (float)(kW - 1), 0.0f, (float)(kH - 1));
    const float x[4] = {-14.5f, 170.25f, 141.0f, 9.75f}, y[4] = {6.0f, -3.5f, 140.5f, 120.0f};
    for (int i = 0; i < 4; ++i) to[i] = {x[i], y[i], 1.0f};
    KXMatrix3 h;
    pair.Identity(&h);
    pair.FromQuads(from, to, &h);
    return h;
}

// In the short form each pixel type takes one run per channel count, the border rule, matte and
// mode turning with the channel count and the type: every mode with every type and channel count.
bool ShortHomographyRun(int t, int channels, int clamp, int withMatte, int mode)
{
    const int k = channels - 1 + t;
    return clamp == k % 2 && withMatte == k / 2 % 2 && mode == k % 3 + 1;
}

// `t` indexes kTypes.
uint64_t HomographyWarpHash(int t)
{
    const int type = kTypes[t];
    uint64_t h = 1469598103934665603ull;
    const KXMatrix3 m = Perspective();
    KXHomographyPair pair;
    KXImage field(kW, kH, 2, kKXPixelFloat, 0);
    field.SetHomographyDisplacement(&m, &pair);
    for (int channels = 1; channels <= 4; ++channels)
        for (int clamp = 0; clamp <= 1; ++clamp)
            for (int withMatte = 0; withMatte <= 1; ++withMatte)
                for (int mode : {1, 2, 3}) {
                    if (kShortTables && !ShortHomographyRun(t, channels, clamp, withMatte, mode)) continue;
                    KXImage src(kW, kH, channels, type, 0), dst(kW, kH, channels, type, 0);
                    KXImage matte(kW, kH, 1, kKXPixelU8, 0);
                    FillNoise(src, (uint32_t)(channels * 31 + clamp * 7 + mode));
                    EXPECT_EQ(KXWarpInverse(&dst, &src, &field, 1.0f, (unsigned char)clamp,
                                            withMatte ? &matte : nullptr, mode),
                              1);
                    h = HashBytes(ImageBytes(dst), h);
                    if (withMatte) h = HashBytes(ImageBytes(matte), h);
                }
    return h;
}

// In the short form each pixel type takes two methods, one with each filter mode, the quad mode
// turning with the type: the three types between them take every method and every pairing of quad
// and filter mode, and the forward warp (method 3, by far the slowest) with each filter mode.
bool ShortCornerPinRun(int t, int method, int quadMode, int filterMode)
{
    const int j = filterMode - 1;
    return method == (t + 2 * j) % 4 + 1 && quadMode == (t + j) % 2 + 2;
}

// `t` indexes kTypes.
uint64_t CornerPinHash(int t)
{
    const int type = kTypes[t];
    uint64_t h = 1469598103934665603ull;
    const float x[4] = {12.0f, 140.0f, 120.5f, 30.0f}, y[4] = {8.0f, 14.0f, 125.0f, 118.0f};
    for (int method : {1, 2, 3, 4})
        for (int quadMode : {2, 3})
            for (int filterMode : {1, 2}) {
                if (kShortTables && !ShortCornerPinRun(t, method, quadMode, filterMode)) continue;
                KXImage fg(kW, kH, 4, type, 0), bg(kW, kH, 4, type, 0), dst(kW, kH, 4, type, 0);
                FillNoise(fg, (uint32_t)(method * 5 + quadMode));
                FillNoise(bg, 99);
                const int r = KXCornerPin(&dst, &bg, &fg, method, quadMode, 1.0f, 1.0f, 0, 0, 1, filterMode, 100.0f,
                                          0.0f, 0, x[0], x[1], x[2], x[3], kW / 2, y[0], y[1], y[2], y[3], kH / 2, 0.0f,
                                          0.0f, x[0], x[1], x[2], x[3], kW / 2, y[0], y[1], y[2], y[3], kH / 2,
                                          (float)kW, (float)kH, nullptr);
                EXPECT_EQ(r, 0);
                h = HashBytes(ImageBytes(dst), h);
            }
    return h;
}

}  // namespace

// The sanitizer and 32-bit runs take the short form of both tables (tables.h says why).
TEST(HomographyWarp, PinnedBytes)
{
    const char* whole[3] = {"0fe8018ce3e54007", "ea1cc2fff6c0fe49", "e1519ad539103831"};
    const char* shortForm[3] = {"cfd2c354698e1fcf", "800b10199bb28661", "a218eeae3e59cd8b"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(kShortTables ? shortForm[t] : whole[t], [&] { return HomographyWarpHash(t); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

TEST(CornerPin, PinnedBytes)
{
    const char* whole[3] = {"ec0a56d820ee2823", "d4e7357dadd97750", "b94829df1a93a222"};
    const char* shortForm[3] = {"17331161973bf485", "8c97c2c228091975", "59cd17030e6c71de"};
    for (int t = 0; t < 3; ++t)
        pinned_frame::ExpectPinned(kShortTables ? shortForm[t] : whole[t], [&] { return CornerPinHash(t); },
                                   "pixel type " + std::to_string(kTypes[t]));
}

}  // namespace warp_pinned_test
