/*
 * Pins how an image handle describes pixels that belong to the host. A handle starts empty and
 * needs Allocate before it accepts a buffer; after that it reports the layout it was given and
 * points straight into the host's memory. Counting memory hooks show that nothing allocated on the
 * way outlives its owner.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/qnimage.h"
#include "tests/support/memhooks.h"

namespace qnimage_test
{

TEST(ImageHandle, EmptyHandleAnswersZerosAndFive)
{
    QNImage h;
    EXPECT_EQ(h.Width(), 0);
    EXPECT_EQ(h.Height(), 0);
    EXPECT_EQ(h.Channels(), 0);
    EXPECT_EQ(h.RowBytes(), 0);
    EXPECT_EQ(h.Data(), nullptr);
    char buf[16];
    // Without Allocate there is no internal image to describe the buffer, so the call answers with
    // a code.
    EXPECT_EQ(h.SetImageRGBA(buf, 1, 1, 4, 1, 0), 5);
    EXPECT_EQ(h.SetImage1Channel(buf, 1, 1, 4, 1, 0), 5);
}

TEST(ImageHandle, WrapsEveryDepthAndRowOrderWithoutCopying)
{
    CountingMemHooks hooks;
    for (int depth = 0; depth <= 2; ++depth)
        for (int rowOrder : {0, 1})
            for (int pad : {0, 16}) {
                int bpc = depth == 0 ? 1 : depth == 1 ? 2 : 4;
                // Six RGBA pixels plus padding: float with 16 spare bytes gives 6 * 4 * 4 + 16 =
                // 112.
                ptrdiff_t rb = 6 * 4 * bpc + pad;
                std::vector<unsigned char> buf((size_t)rb * 3);
                {
                    QNImage h;
                    ASSERT_EQ(h.Allocate(), 0);
                    ASSERT_EQ(h.SetImageRGBA(buf.data(), 6, 3, rb, rowOrder, depth), 0);
                    EXPECT_EQ(h.Data(), buf.data());
                    // The handle's row order and the image's bottomUp flag are opposites.
                    EXPECT_EQ(h.internal->bottomUp, rowOrder == 1 ? 0 : 1);
                    EXPECT_EQ(h.internal->pixelType, depth);
                    EXPECT_EQ(h.RowOrder(), rowOrder);
                    EXPECT_EQ(h.Depth(), depth);
                    EXPECT_EQ(h.AlphaPosition(), 3);
                    EXPECT_EQ(h.RowBytes(), rb);
                    h.SetImage2Channel(buf.data(), 6, 3, rb, rowOrder, depth);
                    EXPECT_EQ(h.BluePosition(), 2);
                    EXPECT_EQ(h.AlphaPosition(), 3);
                    h.SetImage1Channel(buf.data(), 6, 3, rb, rowOrder, depth);
                    EXPECT_EQ(h.Channels(), 1);
                    EXPECT_EQ(h.RedPosition() + h.GreenPosition() + h.BluePosition() + h.AlphaPosition(), 0);
                }
                // Checked after the inner scope, because the handle keeps its own allocation until
                // it is destroyed.
                EXPECT_EQ(hooks.Outstanding(), 0);  // handle gone, host buffer untouched
            }
}

TEST(ImageHandle, NegativeRowBytesAddressUpwards)
{
    // host data pointer at the first stored row, the next row lying below it in memory
    std::vector<unsigned char> buf(3 * 8);
    QNImage h;
    h.Allocate();
    h.SetImage1Channel(buf.data() + 2 * 8, 8, 3, -8, 1, 0);
    // Row 1 lies at offset 16 - 8 = 8 and row 2 at 0.
    EXPECT_EQ(h.internal->Row(1), buf.data() + 8);
    EXPECT_EQ(h.internal->Row(2), buf.data());
}

TEST(ImageHandle, AllocationFailureGivesOne)
{
    CountingMemHooks hooks(0);
    QNImage h;
    EXPECT_EQ(h.Allocate(), 1);
    // A failed Allocate leaves the handle in its empty state.
    EXPECT_EQ(h.internal, nullptr);
}

TEST(ImageHandle, RepeatedAllocateAndSetDataOnOwningImageDoNotLeak)
{
    CountingMemHooks hooks;
    {
        QNImage h;
        ASSERT_EQ(h.Allocate(), 0);
        KXImage* first = h.internal;
        EXPECT_EQ(h.Allocate(), 0);
        // A second Allocate keeps the existing image.
        EXPECT_EQ(h.internal, first);
    }
    unsigned char buf[64];
    {
        KXImage owning(4, 4, 1, kKXPixelU8, 0);
        owning.SetData(buf, 8, 8, 8, 1, kKXPixelU8, 1);
        EXPECT_EQ(owning.data, buf);
        EXPECT_FALSE(owning.ownsBuffer);
        EXPECT_EQ(hooks.Outstanding(), 0);  // the owned pixels went back at once
        // The image no longer owns its pixels, so this call and the destructor must not free the
        // stack buffer.
        owning.SetData(buf, 4, 4, 4, 1, kKXPixelU8, 0);
    }
    EXPECT_EQ(hooks.Outstanding(), 0);
}

}  // namespace qnimage_test
