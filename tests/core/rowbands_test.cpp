// Row bands: whole images visited a band at a time, with the caller's progress polled between.
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/kxrowbands.h"
#include "tests/support/fixtures.h"

namespace rowbands_test
{

TEST(RowBands, BandsCoverTheRowsInOrderAndPollBetween)
{
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        const std::size_t rowBytes = 30720;  // a full-HD float RGBA row
        const int band = KXRowBandRows(rowBytes);
        EXPECT_EQ(band, 16 * cpus);  // 8 rows fit 256 KB, but a band keeps 16 rows per processor
        EXPECT_EQ(KXRowBandRows(1000000), 16 * cpus);
        EXPECT_EQ(KXRowBandRows(7680), 34 * cpus);
        CountingProgress progress;
        int next = 0, bands = 0;
        KXForEachRowBand(1080, rowBytes, &progress, [&](int first, int count) {
            EXPECT_EQ(first, next);
            EXPECT_GT(count, 0);
            EXPECT_EQ(progress.calls, bands);  // polled before every band but the first
            next = first + count;
            ++bands;
        });
        EXPECT_EQ(next, 1080);
        EXPECT_EQ(bands, (1080 + band - 1) / band);
    }
    CountingProgress aborting(1);
    int bands = 0;
    EXPECT_THROW(KXForEachRowBand(1080, 30720, &aborting, [&](int, int) { ++bands; }), KXErr);
    EXPECT_EQ(bands, 2);
}

TEST(RowBands, ABandIsTheSameRowsOfEveryLayout)
{
    for (int bottomUp : {0, 1}) {
        PaddedImage padded(7, 40, 4, kKXPixelU16, bottomUp, 6);
        KXImage& img = *padded.image;
        FillNoise(img, 5);
        const KXImage band = KXRowBand(&img, 11, 9);
        ASSERT_EQ(band.height, 9);
        ASSERT_EQ(band.width, 7);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(GetComponent(band, x, y, c), GetComponent(img, x, 11 + y, c));
        // a per-pixel operation band by band equals the whole-image one
        KXImage whole(7, 40, 4, kKXPixelU16, 0);
        KXImage::CopyRegion(&whole, 0, 0, &img, 0, 0, 7, 40);
        whole.Premultiply();
        ScopedCPUs one(1);  // bands of 16 rows: three of them
        KXForEachRowBand(40, 1 << 20, nullptr,
                         [&](int first, int count) { KXRowBand(&img, first, count).Premultiply(); });
        EXPECT_EQ(ImageBytes(img), ImageBytes(whole));
        EXPECT_TRUE(padded.PaddingIntact());
    }
}

}  // namespace rowbands_test
