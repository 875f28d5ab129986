// Banded operations not covered beside their own examples: the same bytes with 1 and 8 CPUs.
#include <gtest/gtest.h>

#include <functional>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"

namespace bands_test
{

// Both images are rebuilt from fixed seeds inside the lambda, so a difference between runs can
// come from the operation alone. The height of 150 gives the rows to divide.
TEST(Bands, SameBytesWithOneAndEightCPUs)
{
    const int w = 9, h = 150;
    struct Case {
        const char* name;
        int type, channels;
        std::function<void(KXImage&, KXImage&)> op;
    } cases[] = {
        {"subtract mono", kKXPixelFloat, 1, [](KXImage& a, KXImage& b) { a.Subtract(&b); }},
        {"subtract flow", kKXPixelFloat, 2, [](KXImage& a, KXImage& b) { a.Subtract(&b); }},
        {"compose short flows", kKXPixelU16, 2, [](KXImage& a, KXImage& b) { a.ComposeFlow(&b); }},
        {"compose clamped", kKXPixelFloat, 2, [](KXImage& a, KXImage& b) { a.ComposeFlowClamped(&b); }},
        {"match alpha 16", kKXPixelU16, 4, [](KXImage& a, KXImage& b) { a.MatchAlpha(&b); }},
        {"match alpha float", kKXPixelFloat, 4, [](KXImage& a, KXImage& b) { a.MatchAlpha(&b); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ExpectSameWith1And8CPUs([&] {
            KXImage a(w, h, t.channels, t.type, 0), b(w, h, t.channels, t.type, 1);
            FillNoise(a, 3);
            FillNoise(b, 4);
            // Noise would make wild flow vectors, so the two float flow cases replace it in the
            // first image. The remainder runs 0 to 6, giving -3.25 to 2.75; at x = 1, y = 1, c = 1
            // it is 9 % 7 - 3.25 = -1.25.
            if (t.type == kKXPixelFloat && t.channels == 2) {
                // displacements of a few pixels either way
                FillImage(a, [](int x, int y, int c) { return (float)((x * 5 + y * 3 + c) % 7) - 3.25f; });
            }
            StderrCapture quiet;  // large short-flow codes report themselves
            t.op(a, b);
            auto bytes = ImageBytes(a);
            auto other = ImageBytes(b);
            // The second image's bytes are appended too, so an operation that disturbs its operand
            // differently under 8 CPUs is also caught.
            bytes.insert(bytes.end(), other.begin(), other.end());
            return bytes;
        });
    }
}

}  // namespace bands_test
