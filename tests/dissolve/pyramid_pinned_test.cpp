// The bytes of every level of the Gaussian and Laplacian pyramids, built from each channel of
// 8-bit and 16-bit frames, and of the collapsed Laplacian pyramid, pinned per pixel type and the
// same with 1 and 8 CPUs.
#include <gtest/gtest.h>

#include "imagelib/dissolve/kxpyramid.h"
#include "tests/support/pinned_frame.h"

namespace pyramid_pinned_test
{

TEST(PyramidPinned, LevelBytes)
{
    const struct {
        int type;
        const char* hash;
    } depths[] = {{kKXPixelU8, "de5c056662bc1b43"}, {kKXPixelU16, "724faeed33d8215d"}};
    for (const auto& d : depths)
        pinned_frame::ExpectPinned(d.hash, [&] {
            uint64_t h = 1469598103934665603ull;
            KXImage img(331, 203, 3, d.type, 0);
            pinned_frame::FillFrame(img, 5);
            for (int channel = 0; channel < 3; ++channel) {
                GaussPyramid g(img.width, img.height);
                g.Build(&img, channel);
                for (int i = 0; i < g.count; ++i) h = HashBytes(ImageBytes(*g.levels[i]), h);
                LaplacePyramid l(img.width, img.height);
                l.Build(&img, channel);
                for (int i = 0; i < l.count; ++i) h = HashBytes(ImageBytes(*l.levels[i]), h);
                l.Collapse(&img, channel);
            }
            return HashBytes(ImageBytes(img), h);
        }, "pixel type " + std::to_string(d.type));
}

}  // namespace pyramid_pinned_test
