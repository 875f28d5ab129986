/*
 * Builds pyramids of halved images, from one image in memory or from numbered level files, and
 * checks level counts, sizes, bytes, ownership and the state left after a failure. The tests read
 * the public fields of KXMipMap directly, checking the error code or the level count before
 * indexing the levels where a build could fall short. Where memory is counted, the counting hooks
 * are set up before the pyramid and outlive it, so its destructor has run by the time the
 * outstanding count is compared. The file tests also change the working directory of the whole
 * process while they run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "imagelib/filter/kxblur.h"
#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace mipmap_build_test
{

TEST(MipMapBuild, LevelCountsAndSizes)
{
    // Sides halve rounding down, and in these rows a further level is made only while both its
    // sides keep at least 2 pixels, or 3 with the blur flag. So 5x5 gives a 2x2 level without the
    // flag and none with it, while 6x6 still reaches 3x3. 1920x1080 stops at 7x4 with the flag,
    // because 3x2 is too low.
    struct Case {
        int w, h;
        bool blur;
        int count;
        int lastW, lastH;
    } cases[] = {
        {640, 480, false, 8, 5, 3},   {640, 480, true, 8, 5, 3},  {1920, 1080, false, 10, 3, 2},
        {1920, 1080, true, 9, 7, 4},  {5, 5, false, 2, 2, 2},      {5, 5, true, 1, 5, 5},
        {6, 6, true, 2, 3, 3},        {2, 2, false, 1, 2, 2},      {3, 3, false, 1, 3, 3},
        {1024, 1, false, 1, 1024, 1}, {1, 100, false, 1, 1, 100},
    };
    for (const Case& k : cases) {
        KXImage img(k.w, k.h, 1, kKXPixelU8, 0);
        FillImage(img, [](int x, int y, int) { return (float)((x * 7 + y * 3) & 255); });
        KXMipMap m(&img, 1, true, k.blur);
        ASSERT_EQ(m.error, 0);
        // Fatal on a mismatch, as the lines below index the array by the expected count.
        ASSERT_EQ(m.levelCount, k.count) << k.w << "x" << k.h << " blur " << k.blur;
        for (int i = 1; i < m.levelCount; ++i) {
            EXPECT_EQ(m.levels[i]->width, m.levels[i - 1]->width / 2);
            EXPECT_EQ(m.levels[i]->height, m.levels[i - 1]->height / 2);
            EXPECT_EQ(m.levels[i]->bottomUp, 0);
        }
        EXPECT_EQ(m.levels[k.count - 1]->width, k.lastW);
        EXPECT_EQ(m.levels[k.count - 1]->height, k.lastH);
    }
}

TEST(MipMapBuild, SharedAndCopiedLevel0)
{
    CountingMemHooks hooks;
    {
        KXImage* img = QN_NEW KXImage(640, 480, 1, kKXPixelU8, 0);
        FillNoise(*img, 1);
        const std::vector<uint8_t> bytes = ImageBytes(*img);
        // Read once the image exists, so the comparison after the inner scope measures the pyramid
        // alone.
        const long before = hooks.Outstanding();
        {
            KXMipMap m(img, 0, true, false);
            EXPECT_EQ(m.levels[0], img);
            EXPECT_FALSE(m.ownsLevel0);
            EXPECT_EQ(m.levelCount, 8);
        }
        EXPECT_EQ(hooks.Outstanding(), before);  // the 7 smaller levels and the array are gone
        EXPECT_EQ(ImageBytes(*img), bytes);      // the caller's image is intact
        // The image came from the counted heap too, so it has to go before the final check for 0.
        delete img;
    }
    {
        KXImage thin(1, 100, 2, kKXPixelFloat, 0);
        FillNoise(thin, 2);
        KXMipMap m(&thin, 0, true, false);
        ASSERT_EQ(m.levelCount, 1);
        EXPECT_NE(m.levels[0], &thin);
        EXPECT_TRUE(m.ownsLevel0);
        EXPECT_EQ(m.levels[0]->width, 1);
        EXPECT_EQ(m.levels[0]->height, 100);
        // The pyramid's own width field holds 2 for an image 1 pixel wide, while level 0 keeps the
        // real width of 1. Code that needs the stored size must ask the level.
        EXPECT_EQ(m.width, 2);
        EXPECT_EQ(m.height, 100);
        EXPECT_EQ(ImageBytes(*m.levels[0]), ImageBytes(thin));
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(MipMapBuild, LevelsAreBlurredOnceFromTheLevelBefore)
{
    // The source is bottom-up with padded rows and `top` holds the same pixels top-down, so equal
    // levels show that the build does not depend on row layout.
    PaddedImage src(37, 29, 3, kKXPixelU16, 1, 6);
    FillNoise(*src.image, 9);
    KXImage top(37, 29, 3, kKXPixelU16, 0);
    FillImage(top, [&](int x, int y, int c) { return GetComponent(*src.image, x, y, c); });
    // Variant 0 is the binomial blur, 1 the Gaussian one chosen by the flag, and 2 the binomial
    // one with separate edge rules for the two directions.
    for (int variant = 0; variant < 3; ++variant) {
        auto make = [&](KXImage* img) {
            return variant == 2 ? KXMipMap(img, 1, true, kKXEdgeWrap, kKXEdgeMirror) : KXMipMap(img, 1, true, variant == 1);
        };
        KXMipMap a = make(src.image), b = make(&top);
        ASSERT_EQ(a.levelCount, b.levelCount);
        EXPECT_EQ(a.levels[0], src.image);  // shared, bottom-up
        for (int i = 1; i < a.levelCount; ++i) EXPECT_EQ(ImageBytes(*a.levels[i]), ImageBytes(*b.levels[i]));
        // the last level is the level before it blurred and resampled, blurs never accumulate
        const KXImage& prev = *b.levels[b.levelCount - 2];
        KXImage copy(prev.width, prev.height, 3, kKXPixelU16, 0), half(prev.width / 2, prev.height / 2, 3, kKXPixelU16, 0);
        // The blurs below work in place, so they get a copy. Blurring `prev` itself would change a
        // level that belongs to `b`.
        KXImage::CopyRegion(&copy, 0, 0, &prev, 0, 0, prev.width, prev.height);
        if (variant == 0) copy.BlurBinomial5();
        if (variant == 1) copy.BlurGaussian(7.0f, 0);
        if (variant == 2) copy.BlurBinomial5Edges(kKXEdgeWrap, kKXEdgeMirror);
        half.ResampleFrom(&copy);
        EXPECT_EQ(ImageBytes(half), ImageBytes(*b.levels[b.levelCount - 1])) << variant;
    }
}

TEST(MipMapBuild, FailuresCleanUp)
{
    KXImage img(40, 24, 4, kKXPixelU8, 0);
    FillNoise(img, 3);
    // throw mode 1: the error is thrown after the clean-up
    ForEachAllocationFailure([&] { KXMipMap m(&img, 1, true, false); });
    ForEachAllocationFailure([&] { KXMipMap m(&img, 1, false, 2, 4); });
    // throw mode 0: the constructor returns with the code and no levels
    for (int n = 0; n < 12; ++n) {
        // Each round fails a later allocation, and n also alternates the third constructor
        // argument. Once n lies past the last allocation of the build nothing fails and the loop
        // ends; 12 is only an upper bound.
        CountingMemHooks hooks(n);
        {
            KXMipMap m(&img, 0, n % 2 == 0, false);
            if (hooks.Failures() == 0) break;
            EXPECT_EQ(m.error, kKXErrMemory);
            EXPECT_EQ(m.levels, nullptr);
            // The count stays at 4 (40x24, 20x12, 10x6, 5x3) although there is no level array, so
            // test `error` or `levels` before looping up to it.
            EXPECT_EQ(m.levelCount, 4);
        }
        EXPECT_EQ(hooks.Outstanding(), 0);
    }
    // no image to build from
    KXMipMap none(static_cast<KXImage*>(nullptr), 0, true, false);
    EXPECT_EQ(none.error, kKXErrInput);
    EXPECT_EQ(none.levels, nullptr);
}

namespace {
// Works in `folder` until it goes, then back where the test was: the level files' names are made
// of a prefix the library holds in 256 bytes, which a relative one keeps within at any depth of
// the temporary directory.
struct InFolder {
    // `back` must be opened before the chdir, or it would refer to the new folder. The checks are
    // non-fatal because a fatal gtest assertion cannot be used in a constructor.
    explicit InFolder(const std::string& folder) : back(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_GE(back, 0);
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~InFolder()
    {
        EXPECT_EQ(fchdir(back), 0);
        close(back);
    }
    const int back;
};
}  // namespace

TEST(MipMapBuild, LevelFiles)
{
    TempFolder folder;
    // Declared after the folder, so it is destroyed first and the process has left the directory
    // before the folder object goes.
    InFolder working(folder.Path());
    const std::string prefix = "p";
    auto touch = [&](const char* n) {
        FILE* f = std::fopen((prefix + n + "s").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    };
    // Number 0003 is left out on purpose: counting stops at the first gap, which gives 3 levels
    // and ignores 0004.
    for (const char* n : {"0000", "0001", "0002", "0004"}) touch(n);
    {
        KXMipMap m(prefix.c_str(), "s", false);
        EXPECT_EQ(m.levelCount, 3);
        EXPECT_EQ(m.ownsLevels, 1);
        EXPECT_EQ(m.levels[2]->data, nullptr);  // the image-file reader loads nothing
        KXMipMap t(prefix.c_str(), "s", true);
        EXPECT_EQ(t.levelCount, 3);
        // writing hands each level to the writer, which stores nothing
        m.WriteLevels(prefix.c_str(), ".out", 0);
        EXPECT_EQ(std::fopen((prefix + "0000.out").c_str(), "rb"), nullptr);
    }
    struct Refused {
        std::string prefix, suffix;
    } refused[] = {
        {"q", "s"},                                       // no level 0
        {"./", "/../p0000s"},                             // a suffix that leaves the prefix's place
        {prefix, std::string(260, 's')},                  // too long for the name buffer
    };
    for (const Refused& r : refused) {
        try {
            // This constructor takes no throw mode and reports a refusal by throwing.
            KXMipMap m(r.prefix.c_str(), r.suffix.c_str(), false);
            ADD_FAILURE() << r.suffix;
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrFile);
        }
    }
    EXPECT_THROW(KXMipMap(nullptr, "s", false), KXErr);

    char name[256];
    struct Name {
        int level;
        const char* expect;
    } names[] = {{0, "pyr0000.img"}, {7, "pyr0007.img"}, {12345, "pyr12345.img"}};
    // The level number is padded to four digits but not cut to them, so 12345 keeps all five.
    for (const Name& k : names) {
        ASSERT_TRUE(KXMipMapLevelFileName(name, "pyr", k.level, ".img"));
        EXPECT_STREQ(name, k.expect);
    }
    // The limit covers prefix and suffix together: a prefix that uses it up passes with an empty
    // suffix and fails with one more character.
    const std::string longest(kKXMipMapMaxNameAffixes, 'a');
    EXPECT_TRUE(KXMipMapLevelFileName(name, longest.c_str(), 3, ""));
    EXPECT_FALSE(KXMipMapLevelFileName(name, longest.c_str(), 3, "b"));
    // Short enough, but refused for the slash in the suffix.
    EXPECT_FALSE(KXMipMapLevelFileName(name, "p", 1, "x/y"));
}

}  // namespace mipmap_build_test
