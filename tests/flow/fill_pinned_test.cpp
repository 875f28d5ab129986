// The bytes of the push-pull hole fill, pinned as one hash per pixel type: 1 to 4 channels, masks
// of each type, image sizes from one pixel to several pyramid levels, scattered, block and dense
// holes, no holes and nothing known, bottom-up padded rows, and float data with a NaN or an
// infinity near the holes. Its arithmetic is fixed to the bit, so every restructuring for
// speed must reproduce it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "tests/support/fixtures.h"
#include "tests/support/lattice_noise.h"
#include "tests/support/tables.h"

namespace fill_pinned_test
{

namespace {

// Hole patterns: 0 none, 1 scattered pixels, 2 blocks of 8 x 8 (a fifth), 3 dense (half), 4 all.
bool Hole(int pattern, int x, int y, uint32_t seed)
{
    switch (pattern) {
    case 1: return LatticeHash((uint32_t)(x * 7919 + y * 104729) ^ seed) % 13 == 0;
    case 2: return LatticeHash((uint32_t)((x >> 3) * 31 + (y >> 3) * 977) ^ seed) % 5 == 0;
    case 3: return LatticeHash((uint32_t)(x * 131 + y * 7) ^ seed) % 2 == 0;
    case 4: return true;
    default: return false;
    }
}

void SetBits(KXImage& img, int x, int y, int c, uint32_t bits)
{
    if (x >= img.width || y >= img.height || c >= img.channels) return;
    std::memcpy(img.RowAs<float>(y) + x * img.channels + c, &bits, 4);
}

// The short form of the first table: each depth (`t`) takes two patterns at each size, at one
// channel count; the count and the patterns turn with the size and the depth, so that each depth
// meets every count, pattern, mask type, padding and special value.
bool ShortFillRun(int t, int channels, int size, int pattern)
{
    return channels == (size + t) % 4 + 1 && (pattern == (size + 2 * t) % 5 || pattern == (size + 2 * t + 2) % 5);
}

// The short form of the wide frames: each depth takes two channel counts, one with each pattern.
bool ShortWideRun(int t, int channels, int pattern)
{
    return (channels == t % 4 + 1 && pattern == t % 2 + 1) ||
           (channels == (t + 2) % 4 + 1 && pattern == (t + 1) % 2 + 1);
}

}  // namespace

// The sanitizer and 32-bit runs take the short form of these tables (tables.h says why).
TEST(FillHolesPinned, EveryDepthChannelCountMaskAndPattern)
{
    const struct {
        int type;
        const char* hash;
        const char* shortForm;
    } depths[] = {{kKXPixelU8, "66dbe2ef7c1e28d9", "565b751e81f8f321"},
                  {kKXPixelU16, "38f2f80abb27d7af", "919932e67b58b896"},
                  {kKXPixelFloat, "cf0c6e445701e180", "31bcf15512d5e988"}};
    const int sizes[][2] = {{1, 1}, {3, 2}, {11, 11}, {12, 13}, {23, 9}, {67, 45}, {150, 90}};
    const int maskTypes[] = {kKXPixelU8, kKXPixelU16, kKXPixelFloat};
    for (int t = 0; t < 3; ++t) {
        const auto& d = depths[t];
        uint64_t h = 1469598103934665603ull;
        int variant = 0;
        for (int channels = 1; channels <= 4; ++channels)
            for (int size = 0; size < 7; ++size)
                for (int pattern = 0; pattern <= 4; ++pattern) {
                    const int w = sizes[size][0], ht = sizes[size][1];
                    const int maskType = maskTypes[variant % 3];
                    const bool padded = variant % 4 == 1;
                    ++variant;
                    if (kShortTables && !ShortFillRun(t, channels, size, pattern)) continue;
                    PaddedImage img(w, ht, channels, d.type, padded ? 1 : 0, padded ? 12 : 0);
                    FillNoise(*img.image, (uint32_t)(variant * 17 + channels));
                    // One kind of special value per image: where two different NaNs meet (a
                    // quiet NaN and the one an infinity minus itself gives), which one comes out
                    // is up to the compiler's operand order, as it always was.
                    if (d.type == kKXPixelFloat) {
                        SetBits(*img.image, 7, 6, channels - 1, 0x80000000u);  // -0
                        if (variant % 3 == 0) SetBits(*img.image, 5, 3, 0, 0x7fc00005u);   // quiet NaN
                        if (variant % 3 == 1) SetBits(*img.image, 40, 20, 1, 0x7fa00000u);  // signalling NaN
                        if (variant % 3 == 2) SetBits(*img.image, 60, 30, 0, 0x7f800000u);  // +inf
                    }
                    KXImage mask(w, ht, 1, maskType, 0);
                    FillImage(mask, [&](int x, int y, int) {
                        if (!Hole(pattern, x, y, (uint32_t)variant)) return 0.0f;
                        return maskType == kKXPixelFloat ? (x % 3 == 0 ? NAN : 0.25f) : 200.0f;
                    });
                    img.image->FillHoles(&mask, nullptr);
                    EXPECT_TRUE(img.PaddingIntact());
                    h = HashBytes(ImageBytes(*img.image), h);
                }
        EXPECT_EQ(HashText(h), kShortTables ? d.shortForm : d.hash) << "pixel type " << d.type;
    }
}

// An 8-bit RGBA frame with square holes over about 5% and about 50% of it, filled with one band
// and with eight: the case the layer completion runs, big enough for several bands per level.
TEST(FillHolesPinned, RgbaFrameWithBlockHolesOnOneAndEightCPUs)
{
    auto mix = [](uint32_t v) {
        v ^= v >> 16;
        v *= 0x7feb352dU;
        v ^= v >> 15;
        v *= 0x846ca68bU;
        return v ^ (v >> 16);
    };
    const int W = 200, H = 150;
    const struct {
        uint32_t percent;
        const char* hash;
    } cases[] = {{5, "37fb5869cfee9e4e"}, {50, "ad96ab6ed89a9365"}};
    for (const auto& c : cases)
        for (int cpus : {1, 8}) {
            ScopedCPUs scoped(cpus);
            KXImage img(W, H, 4, kKXPixelU8, 0), mask(W, H, 1, kKXPixelU8, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    mask.RowAs<uint8_t>(y)[x] = mix((uint32_t)((y / 8) * 1000 + x / 8)) % 100 < c.percent ? 255 : 0;
                    for (int k = 0; k < 4; ++k) img.RowAs<uint8_t>(y)[4 * x + k] = (uint8_t)mix((uint32_t)((y * W + x) * 4 + k));
                }
            img.FillHoles(&mask, nullptr);
            EXPECT_EQ(HashText(HashBytes(ImageBytes(img))), c.hash) << c.percent << "% holes, " << cpus << " CPUs";
        }
}

// Frames some 1700 pixels wide and a few rows high: every depth and channel count, blocks and
// scattered holes, with level 0's lines far longer than a run of sums and its rows' reach
// crossing the top and bottom ends.
TEST(FillHolesPinned, WideFrames)
{
    const struct {
        int type;
        const char* hash;
        const char* shortForm;
    } depths[] = {{kKXPixelU8, "8ab6dcdb06d24556", "43e713de21c389d6"},
                  {kKXPixelU16, "f0f3fc4c885e2afc", "d752b606873d4edc"},
                  {kKXPixelFloat, "0477e73282bc4155", "7cfc5b8961706484"}};
    const int W = 1700, H = 24;
    for (int t = 0; t < 3; ++t) {
        const auto& d = depths[t];
        uint64_t h = 1469598103934665603ull;
        for (int channels = 1; channels <= 4; ++channels)
            for (int pattern : {1, 2}) {
                if (kShortTables && !ShortWideRun(t, channels, pattern)) continue;
                KXImage img(W, H, channels, d.type, 0), mask(W, H, 1, kKXPixelU8, 0);
                FillNoise(img, (uint32_t)(channels * 31 + pattern));
                FillImage(mask,
                          [&](int x, int y, int) { return Hole(pattern, x, y, (uint32_t)channels) ? 255.0f : 0.0f; });
                img.FillHoles(&mask, nullptr);
                h = HashBytes(ImageBytes(img), h);
            }
        EXPECT_EQ(HashText(h), kShortTables ? d.shortForm : d.hash) << "pixel type " << d.type;
    }
}

}  // namespace fill_pinned_test
