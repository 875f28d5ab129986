// The bytes of every level of the mip-map builds (binomial, Gaussian, and binomial with each
// border rule), pinned per pixel type and the same with 1 and 8 CPUs.
#include <gtest/gtest.h>

#include "imagelib/filter/kxblur.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/pinned_frame.h"
#include "tests/support/tables.h"

namespace mipmap_pinned_test
{

TEST(MipMapPinned, LevelBytes)
{
    const struct {
        int type;
        const char* whole;
        const char* shortForm;
    } depths[] = {{kKXPixelU8, "75acd5400f2378ed", "cef7f79181b26a35"},
                  {kKXPixelU16, "9527e977d7e5a850", "ffabf3efb2b4ca45"},
                  {kKXPixelFloat, "aae7d2ec253abf3e", "22ea81e51db3125f"}};
    for (int t = 0; t < 3; ++t) {
        const auto& d = depths[t];
        // The sanitizer and 32-bit runs take the short form (tables.h says why): each type builds
        // from 1 and from 4 channels once, the build turning with the type.
        pinned_frame::ExpectPinned(kShortTables ? d.shortForm : d.whole, [&] {
            uint64_t h = 1469598103934665603ull;
            for (int channels : {1, 4})
                for (int build = 0; build < 4; ++build) {
                    if (kShortTables && build != (t + (channels == 4 ? 2 : 0)) % 4) continue;
                    KXImage img(301, 177, channels, d.type, 0);
                    pinned_frame::FillFrame(img, (uint32_t)(build + 10 * channels));
                    auto hashLevels = [&](const KXMipMap& m) {
                        for (int i = 0; i < m.levelCount; ++i) h = HashBytes(ImageBytes(*m.levels[i]), h);
                    };
                    if (build < 2) {
                        KXMipMap m(&img, 1, false, build == 1);
                        hashLevels(m);
                    } else {
                        const int rule = build == 2 ? kKXEdgeMirror : kKXEdgeWrap;
                        KXMipMap m(&img, 1, false, rule, kKXEdgeMirror + kKXEdgeWrap - rule);
                        hashLevels(m);
                    }
                }
            return h;
        }, "pixel type " + std::to_string(d.type));
    }
}

}  // namespace mipmap_pinned_test
