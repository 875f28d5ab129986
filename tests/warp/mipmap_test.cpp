/*
 * Checks who owns the levels of a KXMipMap, which depends on how it is built. Built from an array
 * and a count, it borrows the caller's images; built from a count and a list, it makes view images
 * of its own over the same pixels, and a copy again gets image objects of its own. The counting
 * hooks are set up before the images are made, so that their balance can return to zero at the
 * end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "imagelib/warp/kxmipmap.h"
#include "tests/support/fixtures.h"
#include "tests/support/memhooks.h"

namespace mipmap_test
{

TEST(MipMap, OverCallersArrayFreesNothing)
{
    CountingMemHooks hooks;
    KXImage* a = QN_NEW KXImage(6, 4, 3, kKXPixelU16, 0);
    KXImage* b = QN_NEW KXImage(3, 2, 3, kKXPixelU16, 0);
    KXImage* arr[2] = {a, b};
    // Taken after both images exist, so the later comparison sees only what the pyramid itself
    // allocates or frees.
    const long before = hooks.Outstanding();
    {
        KXMipMap m(arr, 2);
        EXPECT_EQ(m.levels, arr);
        EXPECT_EQ(m.width, 6);
        EXPECT_EQ(m.lastRow, 3);
        EXPECT_EQ(m.ownsLevels, 0);
        EXPECT_EQ(m.error, 0);
    }
    EXPECT_EQ(hooks.Outstanding(), before);
    EXPECT_EQ(arr[0], a);
    delete a;
    delete b;
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(MipMap, ViewsShareThePixels)
{
    CountingMemHooks hooks;
    {
        KXImage top(5, 3, 2, kKXPixelFloat, 0);
        PaddedImage bottom(2, 2, 2, kKXPixelFloat, 1, 4);
        FillNoise(top, 3);
        FillNoise(*bottom.image, 4);
        KXImage* list[2] = {&top, bottom.image};
        KXMipMap views(2, list);
        ASSERT_NE(views.levels, nullptr);
        EXPECT_EQ(views.ownsLevels, 1);
        EXPECT_EQ(views.width, 5);
        EXPECT_EQ(views.height, 3);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(views.levels[i], list[i]);
            // The view is a separate object on the same pixels; without ownsBuffer, deleting it
            // leaves the caller's pixels in place.
            EXPECT_EQ(views.levels[i]->data, list[i]->data);
            EXPECT_FALSE(views.levels[i]->ownsBuffer);
            EXPECT_EQ(ImageBytes(*views.levels[i]), ImageBytes(*list[i]));
        }
        KXMipMap copy(views);
        EXPECT_EQ(copy.levelCount, 2);
        EXPECT_NE(copy.levels[1], views.levels[1]);
        EXPECT_EQ(ImageBytes(*copy.levels[1]), ImageBytes(*bottom.image));
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
    // a failure part way frees the views made so far
    KXImage a(4, 4, 1, kKXPixelU8, 0), b(2, 2, 1, kKXPixelU8, 0);
    KXImage* list[2] = {&a, &b};
    ForEachAllocationFailure([&] { KXMipMap m(2, list); });
    // views of missing images (the levels of a failed pyramid) are refused without a leak
    CountingMemHooks hooks2;
    KXImage* gap[2] = {&a, nullptr};
    EXPECT_THROW(KXMipMap(2, gap), KXErr);
    EXPECT_THROW(KXMipMap(2, static_cast<KXImage**>(nullptr)), KXErr);
    EXPECT_EQ(hooks2.Outstanding(), 0);
}

}  // namespace mipmap_test
