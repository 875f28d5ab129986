/*
 * Compares the four-lane sample and store of the row kernels with the per-channel code, which
 * serves as the reference. BilinearTap4 is run beside BilinearTap over a grid of positions, then
 * StorePixel4 beside StoreComponent, first on those samples and later on values no sample gives.
 * Float results are compared as bytes, so the two forms have to round alike at every step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxwarpinverse_rows.h"
#include "tests/support/fixtures.h"

namespace warpinverse_rows_test
{

namespace {

// The four-channel sample and store, lanes side by side, against the per-channel code, at
// positions all over a small image (edges and the last row and column included).
template <class T>
void CheckFourChannelSamples(int type)
{
    KXImage img(13, 9, 4, type, 0), flipped(13, 9, 4, type, 1);
    uint32_t s = 12345;
    auto value = [&](int, int, int) {
        // s runs on through both fills, so the flipped image holds other values than the first.
        // The top 24 bits over 2^24 give a fraction below 1 that a float holds exactly, which
        // keeps the values within 0 to maxValue.
        s = s * 1664525u + 1013904223u;
        return img.maxValue * (float)(s >> 8) / 16777216.0f;
    };
    FillImage(img, value);
    FillImage(flipped, value);
    for (const KXImage* src : {&img, &flipped})
        for (int iy = 0; iy <= 64; ++iy)
            for (int ix = 0; ix <= 96; ++ix) {
                // Steps of 1/8 pixel reach the last column at ix = 96; the nudge on every seventh
                // position adds weights that are not multiples of 1/8.
                const float X = (float)ix * 12.0f / 96.0f + (ix % 7 == 3 ? 0.0001f : 0.0f);
                const float Y = (float)iy * 8.0f / 64.0f;
                float lanes[4];
                kxwarp::BilinearTap<T, 4>(src, X, Y, lanes);
                T want[4], got[4];
                for (int c = 0; c < 4; ++c) want[c] = kxwarp::StoreComponent<T>(lanes[c]);
                const KXFloat4 v = kxwarp::BilinearTap4<T>(src, X, Y);
                float l4[4];
                KXStore4(l4, v);
                ASSERT_EQ(0, std::memcmp(l4, lanes, sizeof lanes)) << X << " " << Y;
                kxwarp::StorePixel4(got, v);
                ASSERT_EQ(0, std::memcmp(got, want, sizeof want)) << X << " " << Y;
            }
}

}  // namespace

TEST(WarpInverseRows, FourChannelSamplesMatchThePerChannelCode)
{
    CheckFourChannelSamples<uint8_t>(kKXPixelU8);
    CheckFourChannelSamples<uint16_t>(kKXPixelU16);
    CheckFourChannelSamples<float>(kKXPixelFloat);
}

// Values no sample of an image gives still store as the one-channel conversion stores them.
TEST(WarpInverseRows, FourChannelStoreOfAnyValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,   -0.0f,  0.49f,  0.5f,          254.5f,         255.49f,        255.5f,
                            256.0f, 300.7f, -0.6f,  -1.5f,         -300.2f,        65535.4f,       65536.0f,
                            1e9f,   -1e9f,  3e9f,   -2147483648.0f, 2147483520.0f, 2147483648.0f, -3e9f,
                            nan,    inf,    -inf};
    const int n = (int)(sizeof values / sizeof values[0]);
    // Overlapping windows carry a value through the lanes; all but the three at either end of the
    // list visit all four.
    for (int k = 0; k + 4 <= n; ++k) {
        const KXFloat4 v = KXSet4(values[k], values[k + 1], values[k + 2], values[k + 3]);
        uint8_t b[4];
        uint16_t h[4];
        float f[4];
        kxwarp::StorePixel4(b, v);
        kxwarp::StorePixel4(h, v);
        kxwarp::StorePixel4(f, v);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(b[c], kxwarp::StoreComponent<uint8_t>(values[k + c])) << values[k + c];
            EXPECT_EQ(h[c], kxwarp::StoreComponent<uint16_t>(values[k + c])) << values[k + c];
            const float want = kxwarp::StoreComponent<float>(values[k + c]);
            // Compared as bytes, since a NaN is not equal to itself and -0 would pass for 0.
            EXPECT_EQ(0, std::memcmp(&f[c], &want, sizeof want)) << values[k + c];
        }
    }
}

}  // namespace warpinverse_rows_test
