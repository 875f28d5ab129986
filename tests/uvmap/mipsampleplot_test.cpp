// Plotting single mip-map samples into the mesh warp's target: the running sum with its float
// count, the written sample, and the targets that are left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/uvmap/kxmipsampleplot.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"
#include "tests/uvmap/uvmap_images.h"

namespace mipsampleplot_test
{

namespace
{

// A float target and count of 6 x 5, zeroed, over the mip-map of `texture`.
struct Plot {
    // The context points at this object's own mip, so a copy of a Plot would still plot from the
    // original's mip-map. The defaults give a pairing that both plot calls accept; the tests
    // change one property at a time to get a refusal.
    explicit Plot(KXImage* texture, int targetType = kKXPixelFloat, int targetChannels = 4,
                  int countType = kKXPixelFloat)
        : mip(texture, 1, true, false),
          target(Image(
              6, 5, targetChannels, targetType, [](int, int, int) { return 0.0f; }, 1)),
          count(Image(6, 5, 1, countType, [](int, int, int) { return 0.0f; }))
    {
        context.target = target.get();
        context.countImage = count.get();
        context.mipMap = &mip;
        context.targetWidth = 6;
        context.targetHeight = 5;
    }
    std::vector<uint8_t> Bytes() const
    {
        // Target bytes come first, then count bytes. Zero has all bits clear in the pixel types
        // used here, so an untouched Plot compares equal to a vector of zero bytes.
        std::vector<uint8_t> b = ImageBytes(*target), c = ImageBytes(*count);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    }
    KXMipMap mip;
    ImagePtr target, count;
    MeshWarpContext context;
};

ImagePtr Texture(int channels, int type = kKXPixelFloat)
{
    // Steps of 1/64 are exact in float, and the 11/64 between channels makes a swapped channel
    // show.
    return Image(16, 12, channels, type, [](int x, int y, int c) { return (float)(x * 3 + y * 5 + c * 11) / 64.0f; });
}

}  // namespace

TEST(MeshWarpMipSample, AccumulatesSumAndCount)
{
    auto texture = Texture(4);
    Plot plot(texture.get());
    float s[4], t[4];
    // The sampler takes 0.3 before the two coordinates, while the plot call takes the same value
    // last.
    plot.mip.SampleFloat(s, 0.3f, 0.25f, 0.5f);
    plot.mip.SampleFloat(t, 1.7f, 0.9f, 0.1f);
    MeshWarpAccumMipSample(&plot.context, 4, 3, 0.25f, 0.5f, 0.3f);
    MeshWarpAccumMipSample(&plot.context, 4, 3, 0.9f, 0.1f, 1.7f);
    // Exact equality holds because 0 + s is s, which leaves a single rounding in s + t, the same
    // one as here.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(*plot.target, 4, 3, c), s[c] + t[c]) << c;
    EXPECT_EQ(GetComponent(*plot.count, 4, 3, 0), 2.0f);
    // Nothing else changed.
    SetComponentValue(*plot.count, 4, 3, 0, 0.0f);
    for (int c = 0; c < 4; ++c) SetComponentValue(*plot.target, 4, 3, c, 0.0f);
    // With the one plotted pixel set back to 0 in both images, a byte that is not 0 would mean a
    // write somewhere else.
    EXPECT_TRUE(plot.Bytes() == std::vector<uint8_t>(plot.Bytes().size(), 0));
}

TEST(MeshWarpMipSample, WritesTheSamplePlusAHalf)
{
    // A constant 0.25 in every channel reads back as 0.75; the count is not touched. A mip-map of
    // three channels writes three components.
    auto quarter = Image(16, 12, 4, kKXPixelFloat, [](int, int, int) { return 0.25f; });
    Plot plot(quarter.get());
    // Pixel (5, 4) is the last one of the 6 x 5 target, so the upper limits are met but not
    // passed.
    MeshWarpWriteMipSample(&plot.context, 5, 4, 0.6f, 0.3f, 2.2f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(*plot.target, 5, 4, c), 0.75f);
    EXPECT_TRUE(ImageBytes(*plot.count) == std::vector<uint8_t>(ImageBytes(*plot.count).size(), 0));
    auto three = Texture(3);
    Plot narrow(three.get());
    float s[3];
    narrow.mip.SampleFloat(s, 0.5f, 0.5f, 0.5f);
    MeshWarpWriteMipSample(&narrow.context, 0, 0, 0.5f, 0.5f, 0.5f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(GetComponent(*narrow.target, 0, 0, c), s[c] + 0.5f);
    // The target's fourth component has no source channel and keeps its 0.
    EXPECT_EQ(GetComponent(*narrow.target, 0, 0, 3), 0.0f);
}

TEST(MeshWarpMipSample, LeavesEverythingAloneOutsideOrOnUnfitImages)
{
    auto texture = Texture(4);
    const int column40000 = 40000;  // reads as a negative 16-bit column
    struct Position {
        int x, y;
    } outside[] = {{-1, 0}, {0, -1}, {6, 0}, {0, 5}, {column40000, 2}, {2, column40000}};
    // A new Plot for each position lets a stray write be traced to the position that caused it.
    for (const Position& p : outside) {
        Plot plot(texture.get());
        MeshWarpAccumMipSample(&plot.context, p.x, p.y, 0.5f, 0.5f, 0.0f);
        MeshWarpWriteMipSample(&plot.context, p.x, p.y, 0.5f, 0.5f, 0.0f);
        EXPECT_TRUE(plot.Bytes() == std::vector<uint8_t>(plot.Bytes().size(), 0)) << p.x << "," << p.y;
    }
    struct Unfit {
        const char* what;
        int targetType, targetChannels, countType;
        // A width of 9 makes column 8 legal for the context although the images end at column 5.
        int contextWidth;
    } unfit[] = {
        {"8-bit target", kKXPixelU8, 4, kKXPixelFloat, 6},
        {"16-bit target", kKXPixelU16, 4, kKXPixelFloat, 6},
        {"target with fewer channels than the mip-map", kKXPixelFloat, 3, kKXPixelFloat, 6},
        {"8-bit count", kKXPixelFloat, 4, kKXPixelU8, 6},
        {"context wider than the images", kKXPixelFloat, 4, kKXPixelFloat, 9},
    };
    for (const Unfit& k : unfit) {
        Plot plot(texture.get(), k.targetType, k.targetChannels, k.countType);
        plot.context.targetWidth = k.contextWidth;
        const int x = k.contextWidth - 1;
        MeshWarpAccumMipSample(&plot.context, (int16_t)x, 1, 0.5f, 0.5f, 0.0f);
        // The written sample must be refused for an unfit count as well, although it does not
        // store to the count.
        MeshWarpWriteMipSample(&plot.context, (int16_t)x, 1, 0.5f, 0.5f, 0.0f);
        EXPECT_TRUE(plot.Bytes() == std::vector<uint8_t>(plot.Bytes().size(), 0)) << k.what;
    }
    // Columns are 16-bit: 65536 + 2 is column 2.
    {
        Plot plot(texture.get());
        const Position wrapped{65536 + 2, 1};
        MeshWarpAccumMipSample(&plot.context, wrapped.x, wrapped.y, 0.5f, 0.5f, 0.0f);
        EXPECT_EQ(GetComponent(*plot.count, 2, 1, 0), 1.0f);
    }
    // A count image smaller than the target.
    Plot plot(texture.get());
    auto small = Image(3, 5, 1, kKXPixelFloat, [](int, int, int) { return 0.0f; });
    plot.context.countImage = small.get();
    MeshWarpAccumMipSample(&plot.context, 4, 1, 0.5f, 0.5f, 0.0f);
    // Column 4 lies in the target but outside the 3-wide count, so the sum must stay unwritten
    // too. These bytes cover the Plot's own count, not the small one.
    EXPECT_TRUE(plot.Bytes() == std::vector<uint8_t>(plot.Bytes().size(), 0));
    // Column 2 lies inside both images, so the same mismatched pair still accumulates there.
    MeshWarpAccumMipSample(&plot.context, 2, 1, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(GetComponent(*small, 2, 1, 0), 1.0f);
}

}  // namespace mipsampleplot_test
