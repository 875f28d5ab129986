// Interior sums of the separable convolution run in double only where double holds each partial
// sum exactly. Sources that a double sum would round (a large value beside much smaller ones
// whose sum decides a rounding tie of the float result) must still give the extended-precision
// result, in the row pass, in the column pass and in the one-walk blur.
#include <gtest/gtest.h>

#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/filter/kxblur.h"
#include "tests/support/fixtures.h"

namespace convolve_double_test
{

namespace {

const float kBinomial[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// A line whose binomial sum at output 10 is 1 + 2^-24 + 2^-60 in tap order: 2^-60 first, then
// 1 (lost in double), then the half step of the float grid at 1 (a tie in double, rounded to even;
// above the tie in extended precision).
std::vector<float> TieLine(int length)
{
    std::vector<float> v((std::size_t)length, 0.0f);
    v[8] = std::ldexp(1.0f, -56);
    v[9] = 4.0f;
    v[11] = std::ldexp(1.0f, -22);
    return v;
}

float Reference(const std::vector<float>& line, int o)
{
    return KXRenormalisedOutput(kBinomial, 2, o, (int)line.size(), [&](int p) { return (double)line[(std::size_t)p]; });
}

}  // namespace

TEST(ConvolveDouble, RoundingTiesKeepTheExtendedSums)
{
    const int L = 40, across = 12;
    const std::vector<float> line = TieLine(L);
    ASSERT_EQ(Reference(line, 10), 1.0f + std::ldexp(1.0f, -23));
    // Rows only along x; columns only and both directions (the one-walk blur) along y, where every
    // row is constant and its row pass leaves it as it is.
    for (int direction : {2, 3, 0}) {
        const bool alongRows = direction == 2;
        KXImage img(alongRows ? L : across, alongRows ? across : L, 1, kKXPixelFloat, 0);
        FillImage(img, [&](int x, int y, int) { return line[(std::size_t)(alongRows ? x : y)]; });
        img.ConvolveSeparable(5, kBinomial, 2.0f, direction);
        for (int o = 0; o < L; ++o)
            for (int j : {0, across - 1})
                EXPECT_EQ(GetComponent(img, alongRows ? o : j, alongRows ? j : o, 0), Reference(line, o))
                    << "direction " << direction << ", output " << o;
    }
}

}  // namespace convolve_double_test
