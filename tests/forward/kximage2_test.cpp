/*
 * Checks how an image lays out its pixel rows, over a caller's buffer or in blocks it allocates,
 * and what it leaves behind when memory is refused. The hooks are installed before the image under
 * test is built and have to outlive it, so its blocks go back through the functions that counted
 * them. The first constructor argument decides how a failure shows: 0 leaves the code in error, 1
 * throws it as a KXErr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/forward/kximage2.h"
#include "tests/support/memhooks.h"

namespace kximage2_test
{

namespace {

// Allocation hooks that refuse every request above a size and record what was asked.
struct SizeLimitHooks {
    explicit SizeLimitHooks(size_t limit) : limit(limit) { KXRegisterUserMemFuncs(this, Alloc, Free); }
    ~SizeLimitHooks() { KXRegisterUserMemFuncs(nullptr, nullptr, nullptr); }
    static void* Alloc(void* user, size_t size)
    {
        SizeLimitHooks* h = static_cast<SizeLimitHooks*>(user);
        // Recorded before the size check, so refused requests are listed too; the shrinking test
        // reads the failed sizes from here.
        h->requests.push_back(size);
        if (size > h->limit) return nullptr;
        ++h->outstanding;
        // malloc(0) may return null, which would look like a refusal, so an empty request gets one
        // byte.
        return std::malloc(size ? size : 1);
    }
    static void Free(void* user, void* block)
    {
        if (block) --static_cast<SizeLimitHooks*>(user)->outstanding;
        std::free(block);
    }
    size_t limit;
    std::vector<size_t> requests;
    long outstanding = 0;
};

int NonNullBlocks(const KXImage2& img)
{
    int n = 0;
    // A block is stored at the index of the highest row it holds and the other entries stay null,
    // so this counts blocks. The image must own its data, since blocks is null for a wrapped
    // buffer.
    for (int s = 0; s < img.height; ++s) n += img.blocks[s] != nullptr;
    return n;
}

}  // namespace

TEST(KXImage2, WrapsABufferThroughItsRowTable)
{
    std::vector<uint8_t> buffer(1000 * 6);
    for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
        KXImage2 img(0, buffer.data(), 200, 6, 1000, 4, kKXPixelU8, bottomUp);
        EXPECT_EQ(img.error, 0);
        EXPECT_EQ(img.ownsData, 0);
        EXPECT_EQ(img.blocks, nullptr);
        EXPECT_EQ(img.bytesPerPixel, 4);
        EXPECT_EQ(img.lastRow, 5);
        EXPECT_EQ(img.lastColumn, 199);
        for (int s = 0; s < 6; ++s) EXPECT_EQ(img.rows[s], buffer.data() + 1000 * s);
        // The row table keeps buffer order either way and only Row() flips: bottom-up, Row(0) is
        // rows[5], 5 * 1000 = 5000 bytes in.
        EXPECT_EQ(img.Row(0), buffer.data() + (bottomUp ? 5000 : 0));
    }
}

TEST(KXImage2, OneBlockHoldsTheRowsInDescendingOrder)
{
    CountingMemHooks hooks;
    {
        KXImage2 img(0, 3, 5, 4, kKXPixelFloat, 0);
        ASSERT_EQ(img.error, 0);
        EXPECT_EQ(img.ownsData, 1);
        EXPECT_EQ(img.rowBytes, 48);
        EXPECT_EQ(NonNullBlocks(img), 1);
        ASSERT_NE(img.blocks[img.lastRow], nullptr);
        EXPECT_EQ(img.rows[img.lastRow], img.blocks[4]);
        // The highest row comes first in memory: row 4 at offset 0, row 0 at 4 * 48 = 192.
        for (int s = 0; s < 5; ++s) EXPECT_EQ(img.rows[s], img.blocks[4] + 48 * (4 - s));
        EXPECT_EQ(hooks.Allocations(), 3);  // row table, block table, block
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(KXImage2, RefusedRequestsShrinkOneRowAtATime)
{
    const size_t row = 40;  // 10 pixels of 4 bytes
    SizeLimitHooks hooks(60 * row);
    {
        std::unique_ptr<KXImage2> img(QN_NEW KXImage2(0, 10, 100, 4, kKXPixelU8, 0));
        ASSERT_EQ(img->error, 0);
        EXPECT_EQ(NonNullBlocks(*img), 2);
        ASSERT_NE(img->blocks[99], nullptr);
        ASSERT_NE(img->blocks[39], nullptr);
        // The first block holds 60 rows, 99 down to 40, so row 40 lies 99 - 40 = 59 rows in and
        // the second block starts at row 39.
        EXPECT_EQ(img->rows[40], img->blocks[99] + 59 * row);
        EXPECT_EQ(img->rows[39], img->blocks[39]);
        EXPECT_EQ(img->rows[0], img->blocks[39] + 39 * row);
        // row table, block table, then 100, 99, ..., 60 rows, then the remaining 40
        std::vector<size_t> blockRequests(hooks.requests.begin() + 3, hooks.requests.end());
        // Sizes 100 down to 60 make 41 requests, the last of them granted, and the 40 rows left
        // make one more. The three entries skipped are the object itself, from QN_NEW, and the two
        // tables.
        ASSERT_EQ(blockRequests.size(), 42u);
        EXPECT_EQ(blockRequests.front(), 100 * row);
        EXPECT_EQ(blockRequests[40], 60 * row);
        EXPECT_EQ(blockRequests.back(), 40 * row);
    }
    EXPECT_EQ(hooks.outstanding, 0);
}

TEST(KXImage2, ARefusedSingleRowFailsTheImage)
{
    const size_t row = 4000;  // 1000 pixels of 4 bytes; the tables (100 pointers) fit
    {
        // One byte short of a row, so even a one-row block is refused and shrinking cannot help.
        SizeLimitHooks hooks(row - 1);
        std::unique_ptr<KXImage2> img(QN_NEW KXImage2(0, 1000, 100, 4, kKXPixelU8, 0));
        EXPECT_EQ(img->error, kKXErrMemory);
        EXPECT_EQ(img->ownsData, 0);
        EXPECT_EQ(img->blocks, nullptr);
        EXPECT_EQ(hooks.outstanding, 2);  // the object and its row table, until the image goes
        img.reset();
        EXPECT_EQ(hooks.outstanding, 0);
    }
    {
        SizeLimitHooks hooks(row - 1);
        try {
            // The constructor throws, so no destructor runs: it has to free its row table itself,
            // and the new expression frees the object.
            KXImage2* img = QN_NEW KXImage2(1, 1000, 100, 4, kKXPixelU8, 0);
            delete img;
            FAIL() << "no error raised";
        } catch (KXErr e) {
            EXPECT_EQ(e, kKXErrMemory);
        }
        EXPECT_EQ(hooks.outstanding, 0);
    }
}

TEST(KXImage2, EmptyAndDegenerateImages)
{
    CountingMemHooks hooks;
    {
        KXImage2 none(1, nullptr, 30, 20, 120, 4, kKXPixelU8, 0);
        EXPECT_EQ(none.width, 0);
        EXPECT_EQ(none.height, 0);
        EXPECT_EQ(none.error, 0);
        EXPECT_EQ(none.ownsData, 0);
        EXPECT_EQ(none.rows, nullptr);
        KXImage2 flat(1, 30, 0, 4, kKXPixelU8, 0);
        EXPECT_EQ(flat.error, 0);
        EXPECT_EQ(flat.rows, nullptr);
        EXPECT_EQ(hooks.Allocations(), 0);  // height 0 requests nothing
        // Unlike height 0, width 0 still gives rows with usable pointers.
        KXImage2 narrow(1, 0, 3, 4, kKXPixelU8, 0);
        EXPECT_EQ(narrow.error, 0);
        EXPECT_NE(narrow.Row(2), nullptr);
        KXImage2 negative(0, -4, 3, 4, kKXPixelU8, 0);
        EXPECT_EQ(negative.error, kKXErrInput);
        EXPECT_THROW(KXImage2(1, 4, -3, 4, kKXPixelU8, 0), KXErr);
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

TEST(KXImage2, NoLeakWhereverAllocationFails)
{
    ForEachAllocationFailure([] {
        std::unique_ptr<KXImage2> img(QN_NEW KXImage2(1, 7, 9, 4, kKXPixelU16, 1));
        img->Row(8)[0] = 1;
    });
    // Nothing is thrown here, so the destructor runs on a partly built image and must free just
    // what was obtained.
    for (long n = 0; n < 4; ++n) {
        CountingMemHooks hooks(n);
        { KXImage2 img(0, 7, 9, 4, kKXPixelU16, 1); }
        EXPECT_EQ(hooks.Outstanding(), 0) << n;
    }
}

}  // namespace kximage2_test
