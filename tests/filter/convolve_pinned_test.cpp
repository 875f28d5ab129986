// The bytes of the separable convolution behind every blur, pinned as one hash per pixel type:
// 1 to 4 channels, lines from 1 pixel to longer than any kernel, the renormalising, mirror and
// wrap rules, both directions and single passes, and float data with infinities and NaNs of
// different signs and payloads. The sums are defined in extended precision and in tap order,
// so any restructuring must reproduce them to the bit.
#include <gtest/gtest.h>

#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/filter/kxblur.h"
#include "tests/support/fixtures.h"

namespace convolve_pinned_test
{

namespace {

void Special(KXImage& img, int x, int y, int c, uint32_t bits)
{
    if (x >= img.width || y >= img.height || c >= img.channels) return;
    float v;
    std::memcpy(&v, &bits, 4);
    img.RowAs<float>(y)[x * img.channels + c] = v;
}

}  // namespace

TEST(Convolution, PinnedBytes)
{
    const struct {
        int type;
        const char* hash;
    } depths[] = {{kKXPixelU8, "63b3e5a2c7e3a2d2"}, {kKXPixelU16, "64d21176555da94b"}, {kKXPixelFloat, "c9e56355042ad096"}};
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 4}, {17, 9}, {67, 41}, {150, 6}};
    for (const auto& d : depths) {
        uint64_t h = 1469598103934665603ull;
        for (int channels = 1; channels <= 4; ++channels)
            for (const auto& sz : sizes)
                for (int op = 0; op < 9; ++op) {
                    KXImage img(sz[0], sz[1], channels, d.type, 0);
                    FillNoise(img, (uint32_t)(op + 7 * channels + 131 * sz[0]));
                    if (d.type == kKXPixelFloat) {
                        Special(img, 3, 1, 0, 0x7f800000u);  // +inf
                        Special(img, 40, 20, channels - 1, 0x7fc00001u);
                        Special(img, 44, 22, 0, 0xffc00000u);
                        Special(img, 100, 2, 0, 0xff800000u);  // -inf
                        Special(img, 100, 3, 0, 0x7fa00000u);  // signalling
                    }
                    const float box[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
                    switch (op) {
                    case 0: img.BlurGaussian(7.0f, 0); break;
                    case 1: img.BlurGaussian(5.0f, 0); break;
                    case 2: img.BlurGaussian(3.0f, 2); break;  // rows only
                    case 3: img.BlurGaussian(2.0f, 3); break;  // columns only
                    case 4: img.BlurBinomial5(); break;
                    case 5: img.BlurBinomial5Edges(kKXEdgeMirror, kKXEdgeWrap); break;
                    case 6: img.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeMirror); break;
                    case 7: img.BlurBox(2.5f, 0); break;
                    case 8: img.ConvolveSeparable(5, box, 2.0f, 0); break;
                    }
                    h = HashBytes(ImageBytes(img), h);
                }
        EXPECT_EQ(HashText(h), d.hash) << "pixel type " << d.type;
    }
}

}  // namespace convolve_pinned_test
