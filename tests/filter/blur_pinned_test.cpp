// The bytes of the frame-sized blurs, pinned per pixel type and the same with 1 and 8 CPUs: the
// Gaussian blur of 17 taps (both directions in one walk, and each direction alone), the binomial
// blur with each border rule, and a box blur, on frames of 1 and 4 channels.
#include <gtest/gtest.h>

#include "imagelib/core/kximage.h"
#include "imagelib/filter/kxblur.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace blur_pinned_test
{

TEST(BlurPinned, FrameBytes)
{
    const struct {
        int type;
        const char* whole;
        const char* shortForm;
    } depths[] = {{kKXPixelU8, "4d712be5244ea064", "7477ad4d6e3a6abf"},
                  {kKXPixelU16, "122622ae4c7b8ee1", "a9ec8ae427861ea4"},
                  {kKXPixelFloat, "3f8b622b6d10fe36", "cdf20261fb1f4f9c"}};
    for (int t = 0; t < 3; ++t) {
        const auto& d = depths[t];
        // The sanitizer and 32-bit runs take the short form (tables.h says why): each type blurs
        // 1 and 4 channels once, the three types between them taking every blur.
        pinned_frame::ExpectPinned(kShortTables ? d.shortForm : d.whole, [&] {
            uint64_t h = 1469598103934665603ull;
            for (int channels : {1, 4})
                for (int op = 0; op < 6; ++op) {
                    if (kShortTables && op != 2 * t + (channels == 4 ? 1 : 0)) continue;
                    KXImage img(203, 150, channels, d.type, 0);
                    pinned_frame::FillFrame(img, (uint32_t)(op + 10 * channels));
                    switch (op) {
                    case 0: img.BlurGaussian(8.0f, 0); break;  // 17 taps
                    case 1: img.BlurGaussian(8.0f, 2); break;  // rows only
                    case 2: img.BlurGaussian(8.0f, 3); break;  // columns only
                    case 3: img.BlurBinomial5(); break;
                    case 4: img.BlurBinomial5Edges(kKXEdgeMirror, kKXEdgeWrap); break;
                    case 5: img.BlurBox(3.5f, 0); break;
                    }
                    h = HashBytes(ImageBytes(img), h);
                }
            return h;
        }, "pixel type " + std::to_string(d.type));
    }
}

}  // namespace blur_pinned_test
