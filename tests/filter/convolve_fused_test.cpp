// A blur over both directions walks the image once in blocks, each band summing its columns from a
// ring of row-passed rows and reading the rows near other blocks from a side store. It must give the
// bytes of the row pass followed by the column pass, for any number of bands and whichever band
// runs a block, including blocks shorter than the kernel's half-width (the rows they need reach
// across several blocks).
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "tests/support/fixtures.h"

namespace convolve_fused_test
{

TEST(ConvolutionInOneWalk, SameBytesAsTwoPassesForEveryBandCount)
{
    const struct {
        int w, h, channels, type;
        float radius;
    } cases[] = {
        {37, 64, 1, kKXPixelU8, 20.0f},   {23, 97, 3, kKXPixelFloat, 7.0f}, {50, 200, 4, kKXPixelU16, 3.0f},
        {13, 130, 2, kKXPixelFloat, 40.0f}, {70, 33, 3, kKXPixelU8, 5.0f}, {40, 403, 2, kKXPixelFloat, 1.5f},
    };
    for (const auto& c : cases) {
        KXImage source(c.w, c.h, c.channels, c.type, 0);
        FillNoise(source, (uint32_t)(c.w * 31 + c.h));
        KXImage twoPasses(c.w, c.h, c.channels, c.type, 0);
        KXImage::CopyRegion(&twoPasses, 0, 0, &source, 0, 0, c.w, c.h);
        {
            ScopedCPUs cpus(1);
            twoPasses.BlurGaussian(c.radius, 2);  // rows only
            twoPasses.BlurGaussian(c.radius, 3);  // columns only
        }
        const std::string expected = HashText(HashBytes(ImageBytes(twoPasses)));
        for (int n : {1, 2, 3, 5, 8, 32}) {
            ScopedCPUs cpus(n);
            KXImage img(c.w, c.h, c.channels, c.type, 0);
            KXImage::CopyRegion(&img, 0, 0, &source, 0, 0, c.w, c.h);
            img.BlurGaussian(c.radius, 0);
            EXPECT_EQ(HashText(HashBytes(ImageBytes(img))), expected)
                << c.w << "x" << c.h << "x" << c.channels << " type " << c.type << " radius " << c.radius << " cpus " << n;
        }
    }
}

}  // namespace convolve_fused_test
