// Flow border zeroing.
#include <gtest/gtest.h>

#include "imagelib/flow/kxzeroflowborder.h"
#include "tests/dissolve/flowframes.h"

namespace zeroflowborder_test
{

TEST(ZeroFlowBorder, BorderVectorsBecomeZeroInteriorStays)
{
    // Neither size has an interior pixel, so the whole image must turn to zero.
    for (int size : {1, 2}) {
        ImagePtr f = UniformFlow(size, size, 3.5f, -2.0f);
        KXZeroFlowBorder(f.get());
        // The 8 bytes per pixel are its two floats; comparing bytes also rules out a negative
        // zero.
        EXPECT_EQ(ImageBytes(*f), std::vector<uint8_t>((size_t)(size * size * 8), 0)) << size;
    }
    for (int bottomUp : {0, 1}) {
        // Three channels: only the first two floats of a border pixel are written.
        KXImage f(5, 4, 3, kKXPixelFloat, bottomUp);
        // No component starts at 0, so a 0 found later was written by the call. The digits name
        // the place: column 2, row 1, channel 1 holds 1 + 2 + 10 + 100 = 113.
        FillImage(f, [](int x, int y, int c) { return 1.0f + x + 10.0f * y + 100.0f * c; });
        KXZeroFlowBorder(&f);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool border = x == 0 || x == 4 || y == 0 || y == 3;
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(GetComponent(f, x, y, c), border ? 0.0f : 1.0f + x + 10.0f * y + 100.0f * c)
                        << x << ", " << y << " bottom-up " << bottomUp;
                EXPECT_EQ(GetComponent(f, x, y, 2), 201.0f + x + 10.0f * y);
            }
    }
}

TEST(ZeroFlowBorder, LeavesWhatIsNotAFloatFlow)
{
    for (int type : {kKXPixelU8, kKXPixelU16}) {
        KXImage img(4, 4, 2, type, 0);
        FillNoise(img, 3);
        const auto before = ImageBytes(img);
        KXZeroFlowBorder(&img);
        EXPECT_EQ(ImageBytes(img), before);
    }
    // The type is right this time, but one channel cannot hold a flow vector.
    KXImage one(4, 4, 1, kKXPixelFloat, 0);
    FillNoise(one, 4);
    const auto before = ImageBytes(one);
    KXZeroFlowBorder(&one);
    EXPECT_EQ(ImageBytes(one), before);
    // No assertion follows: the calls with a null image and with an empty one must simply return.
    KXZeroFlowBorder(nullptr);
    KXImage empty(nullptr, 0, 0, 2, kKXPixelFloat, 0);
    KXZeroFlowBorder(&empty);
}

}  // namespace zeroflowborder_test
