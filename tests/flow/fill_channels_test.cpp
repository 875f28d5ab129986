// The hole fill works channel by channel over one shared weight pyramid: the first three
// channels of a four-channel fill are the three-channel fill of those channels alone (callers
// that replace the alpha of a filled image fill the colours only).
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/flow/kxholefill.h"
#include "tests/support/fixtures.h"
#include "tests/support/lattice_noise.h"

namespace fill_channels_test
{

TEST(FillHolesChannels, ColoursOfFourChannelsFillAsThreeChannels)
{
    for (int type : {kKXPixelU8, kKXPixelU16, kKXPixelFloat})
        for (int W : {1, 37, 203}) {
            const int H = W == 1 ? 5 : 141;
            KXImage four(W, H, 4, type, 0), three(W, H, 3, type, 0), mask(W, H, 1, kKXPixelU8, 0);
            auto value = [&](int x, int y, int c) {
                return four.maxValue * (float)(LatticeHash((uint32_t)(x * 7919 + y * 104729 + c * 31)) % 1000) / 999.0f;
            };
            FillImage(four, value);
            FillImage(three, value);
            // holes of every size: a disc, scattered pixels and the right fifth
            FillImage(mask, [&](int x, int y, int) {
                const int dx = x - W / 2, dy = y - H / 2;
                const bool hole = dx * dx + dy * dy < W * H / 9 || LatticeHash((uint32_t)(x * 131 + y * 7)) % 11 == 0 ||
                                  x > W * 4 / 5;
                return hole ? 255.0f : 0.0f;
            });
            KXHoleFill kept;
            four.FillHoles(&mask, nullptr, &kept);
            three.FillHoles(&mask, nullptr);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(0, std::memcmp(four.PixelAddress(x, y) + c * four.bytesPerPixel / 4,
                                                 three.PixelAddress(x, y) + c * three.bytesPerPixel / 3,
                                                 (std::size_t)(three.bytesPerPixel / 3)))
                            << type << " " << W << " " << x << " " << y << " " << c;
        }
}

}  // namespace fill_channels_test
