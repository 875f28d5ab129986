// The bytes of the smoothing filter (methods 1, 2 with an amount map, and 9), the selective
// median (colour and 1 channel) and the despeckle passes (run and quadrant rules, colour and
// 1-channel float), pinned per pixel type and the same with 1 and 8 CPUs.
#include <gtest/gtest.h>

#include <utility>

#include "imagelib/smooth/kxsmoothfilter.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace filters_pinned_test
{

namespace {

// One row per pixel type, each string being the pinned hash of the output bytes. Row order
// matters: SmoothingFilter indexes the table from 0 to 2, and a short run uses the same index to
// pick its method, so smoothShort stands for method 1 in U8, method 2 with map 5 in U16 and method
// 9 in float.
const struct {
    int type;
    const char* smooth;
    const char* smoothShort;  // the short form of the smoothing filter's table
    const char* despeckle;
} kDepths[] = {{kKXPixelU8, "061c1a82be6708ec", "6c5d5b7336f52fd9", "fb5aec99bc5aace0"},
               {kKXPixelU16, "40002c191d2949c5", "754a2639da40f218", "cfc047de368f8640"},
               {kKXPixelFloat, "c6945c86d71e583f", "6cb3deec2ff21fcf", "db0cb5f39b18aeb6"}};

}  // namespace

TEST(FiltersPinned, SmoothingFilter)
{
    for (int t = 0; t < 3; ++t) {
        const auto& d = kDepths[t];
        // The sanitizer and 32-bit runs take the short form (tables.h says why): one method a type.
        pinned_frame::ExpectPinned(kShortTables ? d.smoothShort : d.smooth, [&] {
            // Each HashBytes call continues from the hash so far, so one pinned value covers all
            // the methods run for the type.
            uint64_t h = 1469598103934665603ull;
            // The methods share one dst, which is not reset between them, so a pixel that one of
            // them left unwritten would carry the previous method's output into the hash.
            KXImage src(211, 149, 4, d.type, 0), dst(211, 149, 4, d.type, 0);
            pinned_frame::FillFrame(src, 3);
            src.alphaState = kKXAlphaOpaque;
            const std::pair<int, int> methodsAndMaps[] = {{1, 0}, {2, 5}, {9, 0}};
            for (int row = 0; row < 3; ++row) {
                // A short run keeps only the row whose number equals the type's; for t = 1 that is
                // {2, 5}.
                if (kShortTables && row != t) continue;
                const auto [method, map] = methodsAndMaps[row];
                EXPECT_EQ(KXSmoothFilter(&dst, &src, nullptr, nullptr, 0.5f, 8.0f, method, 1.0f, 0, 0, map, 0, 0, 0,
                                         nullptr, 0.0f, 1.0f, 1.0f, nullptr),
                          0);
                h = HashBytes(ImageBytes(dst), h);
            }
            return h;
        }, "pixel type " + std::to_string(d.type));
    }
}

TEST(FiltersPinned, Despeckle)
{
    for (const auto& d : kDepths)
        pinned_frame::ExpectPinned(d.despeckle, [&] {
            // Two rules at two strengths give four colour images per type; float hashes a
            // 1-channel plane after each, so eight images go into its value.
            uint64_t h = 1469598103934665603ull;
            for (int rule = 0; rule < 2; ++rule)
                for (float strength : {0.1f, 0.6f}) {
                    // The passes work in place, so each combination starts from a new image. The
                    // seed depends on the rule alone, which leaves strength as the only difference
                    // between the two images of a rule.
                    KXImage img(197, 141, 4, d.type, 0), scratch(197, 141, 4, d.type, 0);
                    pinned_frame::FillFrame(img, (uint32_t)(rule + 1));
                    if (rule == 0)
                        img.RunDespeckleRGB(strength, &scratch);
                    else
                        img.QuadrantDespeckleRGB(strength, &scratch);
                    h = HashBytes(ImageBytes(img), h);
                    if (d.type != kKXPixelFloat) continue;
                    KXImage plane(197, 141, 1, kKXPixelFloat, 0), planeScratch(197, 141, 1, kKXPixelFloat, 0);
                    // Seeds 5 and 6 keep the plane's content apart from that of the colour frames,
                    // which use 1 and 2.
                    pinned_frame::FillFrame(plane, (uint32_t)(rule + 5));
                    if (rule == 0)
                        plane.RunDespeckleFloat(strength, &planeScratch);
                    else
                        plane.QuadrantDespeckleFloat(strength, &planeScratch);
                    h = HashBytes(ImageBytes(plane), h);
                }
            return h;
        }, "pixel type " + std::to_string(d.type));
}

TEST(FiltersPinned, SelectiveMedian)
{
    pinned_frame::ExpectPinned("9d82873c3f7885d4", [&] {
        // Six images go into this one hash: 1 and 4 channels, each at three tolerances, with the
        // seed (3 or 12) fixed by the channel count.
        uint64_t h = 1469598103934665603ull;
        for (int channels : {1, 4})
            for (float tolerance : {0.02f, 0.3f, 5.0f}) {
                KXImage img(199, 139, channels, kKXPixelFloat, 0), scratch(199, 139, channels, kKXPixelFloat, 0);
                pinned_frame::FillFrame(img, (uint32_t)(channels * 3));
                img.SelectiveSmooth(&scratch, 2, 2, tolerance, nullptr, nullptr);
                h = HashBytes(ImageBytes(img), h);
            }
        return h;
    }, "selective median");
}

}  // namespace filters_pinned_test
