// The lone-pixel colour filter on an 8-bit image: RunRowsU8 tests a neighbour's squared RGB distance against
// the colour limit (three times the square of the threshold, 255 x strength) in integers, several
// pixels at a time, through the largest integer not above the limit; a float image tests the same
// distance against the limit itself, in double. A slip in that integer form would put a distance
// next to the limit on the wrong side, so the cases are a lone pixel whose eight neighbours all sit
// at a squared distance one below, at, and one and two above the limit's integer part: it is
// pulled toward them only when that distance exceeds the limit.
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace lonepixel_colour_limit_test
{

namespace {

// r^2 + g^2 + b^2 = d with channels up to 255, or false.
bool ThreeSquares(int d, int rgb[3])
{
    for (int r = 0; r <= 255; ++r)
        for (int g = 0; g <= r; ++g) {
            const int rest = d - r * r - g * g;
            if (rest < 0) break;
            const int b = (int)std::lround(std::sqrt((double)rest));
            if (b <= 255 && b * b == rest) {
                rgb[0] = r, rgb[1] = g, rgb[2] = b;
                return true;
            }
        }
    return false;
}

}  // namespace

TEST(LonePixelColourLimit, LonePixelAtTheLimit)
{
    for (float strength : {0.0f, 0.1f, 0.37f}) {
        const float e = 255.0f * strength;
        const double limit = 3.0 * ((double)e * e);
        const int at = (int)std::floor(limit);
        for (int d : {at - 1, at, at + 1, at + 2}) {
            int rgb[3];
            if (d < 0 || !ThreeSquares(d, rgb)) continue;
            // 9 pixels wide, so that the centre falls in the integer stretch's groups of four.
            KXImage img(9, 5, 4, kKXPixelU8, 0), scratch(9, 5, 4, kKXPixelU8, 0);
            FillImage(img, [&](int x, int y, int c) { return c == 3 ? 255.0f : (x == 4 && y == 2) ? 0.0f : (float)rgb[c]; });
            img.RunDespeckleRGB(strength, &scratch);
            // Pulled: all eight runs of four join, 0.8 of the ring's colour, truncated.
            const bool pulled = (double)d > limit;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(GetComponent(img, 4, 2, c), pulled ? std::floor(32.0 * rgb[c] / 40.0) : 0.0)
                    << "strength " << strength << ", distance " << d << ", channel " << c;
        }
    }
}

}  // namespace lonepixel_colour_limit_test
