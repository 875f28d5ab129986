// Rows between frames and fields: split and weave, field copies, interleave, duplicated lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "imagelib/fields/kxfields.h"
#include "tests/support/fixtures.h"

namespace fieldrows_test
{

namespace
{

// Every component of row y holds base + y (a row's number is readable from any pixel).
void MarkRows(KXImage& img, float base)
{
    // The largest mark used in these tests is 104 (base 100, row 4), so 8-bit rows hold every mark
    // exactly.
    FillImage(img, [&](int, int y, int) { return base + (float)y; });
}

// The marker each row of an image holds (component 0 of pixel 0).
std::vector<int> RowMarks(const KXImage& img)
{
    std::vector<int> v;
    // Rows are read by number through GetComponent, so images of opposite row order give
    // comparable lists. Marks are whole numbers, so the cast to int loses nothing.
    for (int y = 0; y < img.height; ++y) v.push_back((int)GetComponent(img, 0, y, 0));
    return v;
}

// Wraps an image's own pixel memory in a QNImage: the tests write through the handle and then read
// the KXImage, so the image must outlive its handle. The row-order flag is the inverse of
// bottomUp. Whatever does not have 4 channels is passed as a single channel, so the struct suits
// 1- and 4-channel images only.
struct Handle {
    explicit Handle(KXImage& img)
    {
        h.Allocate();
        if (img.channels == 4)
            h.SetImageRGBA(img.data, img.width, img.height, img.rowBytes, img.bottomUp ? 0 : 1, img.pixelType);
        else
            h.SetImage1Channel(img.data, img.width, img.height, img.rowBytes, img.bottomUp ? 0 : 1, img.pixelType);
    }
    QNImage h;
};

// Turns a thrown KXErr into a value that can be compared. If op returns normally the result is -1,
// so an expected error that never comes fails the comparison. Exceptions of other types pass
// through to the test runner.
KXErr ErrorOf(const std::function<void()>& op)
{
    try {
        op();
    } catch (KXErr e) {
        return e;
    }
    return (KXErr)-1;
}

}  // namespace

TEST(FieldRows, Compatibility)
{
    // Each of b to f differs from a in one property: row order, depth, channels, width, height. A
    // failed line below therefore names the comparison that broke. The image g differs from c only
    // in its pixel type.
    KXImage a(4, 3, 4, kKXPixelU8, 0), b(4, 3, 4, kKXPixelU8, 1), c(4, 3, 4, kKXPixelU16, 0), d(4, 3, 3, kKXPixelU8, 0),
        e(5, 3, 4, kKXPixelU8, 0), f(4, 2, 4, kKXPixelU8, 0), g(4, 3, 4, kKXPixelU16Fixed, 0);
    EXPECT_TRUE(KXCompatibleSizeChannelsDepth(&a, &b));  // row order not compared
    EXPECT_TRUE(KXCompatibleSizeChannelsDepth(&c, &g));  // nor pixel types of one size
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(&a, &c));
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(&a, &d));
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(&a, &e));
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(&a, &f));
    // A null on either side is an answer of false, not an error, which lets callers test their
    // images with this one call.
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(&a, nullptr));
    EXPECT_FALSE(KXCompatibleSizeChannelsDepth(nullptr, &a));
}

// Selector 2 stands for the field that holds the frame's last row, and 3 for the one above it;
// here 0 and 1 act like 3. In a frame of 8 rows, field row 2 (mark 102) lands on row 5 with
// selector 2 and on row 4 with the others.
TEST(FieldRows, WeaveAndSplitBySelector)
{
    const struct {
        int selector;
        std::vector<int> frameRows;
    } cases[] = {
        {2, {0, 100, 0, 101, 0, 102, 0, 103}},
        {3, {100, 0, 101, 0, 102, 0, 103, 0}},
        {0, {100, 0, 101, 0, 102, 0, 103, 0}},
        {1, {100, 0, 101, 0, 102, 0, 103, 0}},
    };
    for (const auto& k : cases) {
        // The field has the opposite row order to the frame and to back, so the round trip also
        // proves that rows are matched by number and not by their place in memory.
        KXImage frame(5, 8, 4, kKXPixelU8, 0), field(5, 4, 4, kKXPixelU8, 1), back(5, 4, 4, kKXPixelU8, 0);
        KXImage::Clear(&frame);
        MarkRows(field, 100);
        // With the last argument 0 only the selected rows are written, which is why the cleared
        // rows in between must still read 0.
        KXFieldToFrame(&frame, &field, k.selector, 0);
        EXPECT_EQ(RowMarks(frame), k.frameRows) << k.selector;
        KXFrameToField(&back, &frame, k.selector);
        EXPECT_EQ(ImageBytes(back), ImageBytes(field)) << k.selector;
    }
}

TEST(FieldRows, WeaveAndSplitRejectMismatches)
{
    // A frame must have exactly twice the field's rows, with equal width and channel count: tall
    // has 9 rows where 4 field rows need 8. Pixel types are free to differ, as the conversion test
    // shows.
    KXImage frame(5, 8, 4, kKXPixelU8, 0), field(5, 4, 4, kKXPixelU8, 0), tall(5, 9, 4, kKXPixelU8, 0),
        field3(5, 4, 3, kKXPixelU8, 0), narrow(4, 4, 4, kKXPixelU8, 0), frame3(5, 8, 3, kKXPixelU8, 0);
    MarkRows(frame, 1);
    MarkRows(field, 50);
    const std::vector<uint8_t> before = ImageBytes(frame);
    EXPECT_EQ(ErrorOf([&] { KXFieldToFrame(&tall, &field, 2, 0); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFieldToFrame(&frame, &field3, 2, 0); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFieldToFrame(&frame, &narrow, 2, 1); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFrameToField(&field, &frame3, 2); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFrameToField(&field, &tall, 3); }), kKXErrInput);
    // a missing image is a mismatch too
    EXPECT_EQ(ErrorOf([&] { KXFieldToFrame(&frame, nullptr, 2, 0); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFieldToFrame(nullptr, &field, 2, 0); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFrameToField(nullptr, &frame, 2); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { KXFrameToField(&field, nullptr, 2); }), kKXErrInput);
    // The frame was the destination in several of the rejected calls, so equal bytes show that the
    // sizes are checked before the first row is written.
    EXPECT_EQ(ImageBytes(frame), before);
}

TEST(FieldRows, SplitAndWeaveConvertPixelTypes)
{
    // 8-bit into float: c / 255
    KXImage frame8(3, 2, 4, kKXPixelU8, 0), fieldF(3, 1, 4, kKXPixelFloat, 0);
    // The largest value is 2 * 80 + 1 + 3 * 7 = 182, so nothing is clipped at 8 bits. The y term
    // tells the two rows apart: selector 3 must take row 0, and the expected values below have no
    // y in them.
    FillImage(frame8, [](int x, int y, int c) { return (float)(x * 80 + y + c * 7); });
    KXFrameToField(&fieldF, &frame8, 3);
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(GetComponent(fieldF, x, 0, c), (float)(x * 80 + c * 7) / 255.0f);

    // float into 8 and 16 bits: rounded, at most the maximum, negative and NaN as 0
    const struct {
        float v;
        float u8, u16;
    } cases[] = {
        {1.7f, 255, 65535}, {0.5f, 128, 32768}, {0.2f, 51, 13107},      {-0.3f, 0, 0},
        {NAN, 0, 0},        {-INFINITY, 0, 0},  {INFINITY, 255, 65535},
    };
    // Halves round up: 0.5 * 255 = 127.5 gives 128 and 0.5 * 65535 = 32767.5 gives 32768. Both
    // frame rows hold the same value, so the choice of selector does not matter here.
    for (const auto& k : cases) {
        KXImage frameF(1, 2, 4, kKXPixelFloat, 0), f8(1, 1, 4, kKXPixelU8, 0), f16(1, 1, 4, kKXPixelU16, 0);
        FillImage(frameF, [&](int, int, int) { return k.v; });
        KXFrameToField(&f8, &frameF, 2);
        KXFrameToField(&f16, &frameF, 2);
        EXPECT_EQ(GetComponent(f8, 0, 0, 1), k.u8) << k.v;
        EXPECT_EQ(GetComponent(f16, 0, 0, 1), k.u16) << k.v;
    }
    // 16 bits into 8 and back
    KXImage f16(2, 1, 4, kKXPixelU16, 0), frame8b(2, 2, 4, kKXPixelU8, 0);
    // A 16-bit value is divided by 257: 32768 / 257 is just over 127.5, and component 3 holds 771,
    // which comes back as exactly 3.
    FillImage(f16, [](int x, int, int c) { return x == 0 ? 32768.0f : (float)(c * 257); });
    KXFieldToFrame(&frame8b, &f16, 2, 0);
    EXPECT_EQ(GetComponent(frame8b, 0, 1, 0), 128.0f);  // 127.50 rounds up
    EXPECT_EQ(GetComponent(frame8b, 1, 1, 3), 3.0f);
    // equal types copy bytes, NaN included
    KXImage ff(1, 1, 4, kKXPixelFloat, 0), frameFF(1, 2, 4, kKXPixelFloat, 0);
    // NaN would become 0 in a conversion, so finding it again proves that the row was copied as it
    // is. It needs isnan because NaN never compares equal, even to itself.
    FillImage(ff, [](int, int, int c) { return c == 0 ? NAN : 7.5f; });
    KXFieldToFrame(&frameFF, &ff, 3, 0);
    EXPECT_TRUE(std::isnan(GetComponent(frameFF, 0, 0, 0)));
    EXPECT_EQ(GetComponent(frameFF, 0, 0, 3), 7.5f);
    // a float maximum other than 1 scales by it
    KXImage fieldScaled(1, 1, 4, kKXPixelFloat, 0), frameOut(1, 2, 4, kKXPixelU8, 0);
    // The value is taken relative to maxValue: 1.0 / 2.0 * 255 = 127.5, which rounds to 128.
    // Without the scaling it would be 255.
    fieldScaled.maxValue = 2.0f;
    FillImage(fieldScaled, [](int, int, int) { return 1.0f; });
    KXFieldToFrame(&frameOut, &fieldScaled, 3, 0);
    EXPECT_EQ(GetComponent(frameOut, 0, 0, 0), 128.0f);
}

TEST(FieldRows, WeaveRebuildsTheOtherField)
{
    KXImage frame(3, 6, 4, kKXPixelU8, 0), field(3, 3, 4, kKXPixelU8, 0);
    KXImage::Clear(&frame);
    MarkRows(field, 10);  // field rows 10, 11, 12
    // Means round halves up: row 2 is (10 + 11) / 2 = 10.5, stored as 11, and row 4 is 11.5,
    // stored as 12.
    KXFieldToFrame(&frame, &field, 2, 1);
    // rows 1, 3, 5 written; 4 and 2 the means of their neighbours, 0 a copy of row 1
    EXPECT_EQ(RowMarks(frame), (std::vector<int>{10, 10, 11, 11, 12, 12}));
    // The frame is emptied so that rows left by the first weave cannot satisfy the second check.
    // With selector 3 the rows 0, 2 and 4 are written, and row 5, which has no row below it,
    // repeats row 4.
    FillImage(frame, [](int, int, int) { return 0.0f; });
    KXFieldToFrame(&frame, &field, 3, 1);
    EXPECT_EQ(RowMarks(frame), (std::vector<int>{10, 11, 11, 12, 12, 12}));
}

// As in the weave, selector 2 is the field with the last row, which for 5 rows means rows 0, 2 and
// 4. Selector 1 copies nothing, while 0 and 4 act like 2, so unlisted values do not fall on the
// same field here as in the weave.
TEST(FieldRows, CopyFieldRowsBySelector)
{
    const struct {
        int selector;
        std::vector<int> rows;  // 1 where the row came from src
    } cases[] = {
        {3, {0, 1, 0, 1, 0}}, {2, {1, 0, 1, 0, 1}}, {0, {1, 0, 1, 0, 1}}, {4, {1, 0, 1, 0, 1}}, {1, {0, 0, 0, 0, 0}},
    };
    for (const auto& k : cases) {
        KXImage src(3, 5, 4, kKXPixelU16, 1), dst(3, 5, 4, kKXPixelU16, 0), viaMember(3, 5, 4, kKXPixelU16, 0);
        MarkRows(src, 100);
        MarkRows(dst, 0);
        MarkRows(viaMember, 0);
        KXCopyFieldRows(&dst, &src, k.selector);
        viaMember.CopyFieldFrom(&src, k.selector);
        std::vector<int> expected;
        // Source rows read 100 + y and untouched rows y, so selector 3 must give 0, 101, 2, 103,
        // 4. A row copied to the wrong place would show up by its number.
        for (int y = 0; y < 5; ++y) expected.push_back(k.rows[(size_t)y] ? 100 + y : y);
        EXPECT_EQ(RowMarks(dst), expected) << k.selector;
        EXPECT_EQ(ImageBytes(viaMember), ImageBytes(dst)) << k.selector;
    }
    // the other field
    for (int s : {1, 2, 3, 4}) {
        KXImage src(2, 5, 1, kKXPixelFloat, 0), dst(2, 5, 1, kKXPixelFloat, 0), ref(2, 5, 1, kKXPixelFloat, 0);
        MarkRows(src, 100);
        MarkRows(dst, 0);
        MarkRows(ref, 0);
        // Swaps selectors 2 and 3 and copies nothing for 1 and 4; for those two, ref keeps its own
        // marks and dst must equal it.
        dst.CopyOtherFieldFrom(&src, s);
        if (s == 2) KXCopyFieldRows(&ref, &src, 3);
        if (s == 3) KXCopyFieldRows(&ref, &src, 2);
        EXPECT_EQ(ImageBytes(dst), ImageBytes(ref)) << s;
    }
    // incompatible images: nothing
    KXImage src(3, 5, 4, kKXPixelU8, 0), other(3, 4, 4, kKXPixelU8, 0), deep(3, 5, 4, kKXPixelU16, 0);
    MarkRows(src, 100);
    MarkRows(other, 0);
    MarkRows(deep, 0);
    // Unlike the weave and split, which throw, these copies ignore images that do not match. One
    // pair differs in height, the other in depth, because rows are not converted here.
    KXCopyFieldRows(&other, &src, 2);
    KXCopyFieldRows(&deep, &src, 2);
    deep.CopyFieldFrom(&src, 3);
    KXCopyFieldRows(nullptr, &src, 2);
    EXPECT_EQ(RowMarks(other), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(RowMarks(deep), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FieldRows, InterleaveFields)
{
    KXImage first(3, 4, 4, kKXPixelU8, 1), second(3, 4, 4, kKXPixelU8, 0), out(3, 4, 4, kKXPixelU8, 0);
    MarkRows(first, 10);
    MarkRows(second, 20);
    // Rows keep their number: the first image supplies the field the selector names and the second
    // the remaining rows. Selector 3 on 4 rows takes rows 0 and 2 from the first, giving 10, 21,
    // 12, 23.
    KXInterleaveFields(&first, &second, &out, 3);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{10, 21, 12, 23}));
    KXInterleaveFields(&first, &second, &out, 2);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{20, 11, 22, 13}));
    // in place: out may be one of the inputs
    KXImage inPlace(3, 4, 4, kKXPixelU8, 0);
    MarkRows(inPlace, 10);
    // This works because output row y depends only on row y of an input, so no row is overwritten
    // before it is needed.
    KXInterleaveFields(&inPlace, &second, &inPlace, 3);
    EXPECT_EQ(RowMarks(inPlace), (std::vector<int>{10, 21, 12, 23}));
    KXCopyFieldRows(&inPlace, &inPlace, 2);
    EXPECT_EQ(RowMarks(inPlace), (std::vector<int>{10, 21, 12, 23}));
    MarkRows(out, 0);
    KXInterleaveFields(&first, &second, &out, 1);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{0, 1, 2, 3}));
    // a second image that does not match the first: nothing (it would be read out of bounds)
    KXImage shortSecond(3, 2, 4, kKXPixelU8, 0), wideOut(4, 4, 4, kKXPixelU8, 0);
    MarkRows(shortSecond, 20);
    KXInterleaveFields(&first, &shortSecond, &out, 3);
    KXInterleaveFields(&first, nullptr, &out, 3);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{0, 1, 2, 3}));
    MarkRows(wideOut, 0);
    KXInterleaveFields(&first, &second, &wideOut, 3);
    EXPECT_EQ(RowMarks(wideOut), (std::vector<int>{0, 1, 2, 3}));
}

TEST(FieldRows, DuplicateFieldLines)
{
    KXImage img(3, 6, 4, kKXPixelU8, 1);
    MarkRows(img, 0);
    // Fields are counted from the bottom. Selector 2 keeps rows 5, 3 and 1 and fills each other
    // row from the one above it; row 0 has none and stays.
    KXDuplicateFieldLines(&img, 2);
    EXPECT_EQ(RowMarks(img), (std::vector<int>{0, 1, 1, 3, 3, 5}));
    MarkRows(img, 0);
    // Selector 3 keeps rows 4, 2 and 0 and fills a row from the one below it, so the last row
    // stays as it was.
    KXDuplicateFieldLines(&img, 3);
    EXPECT_EQ(RowMarks(img), (std::vector<int>{0, 2, 2, 4, 4, 5}));
    MarkRows(img, 0);
    KXDuplicateFieldLines(&img, 1);
    EXPECT_EQ(RowMarks(img), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // odd heights and single rows
    KXImage odd(2, 5, 1, kKXPixelU16, 0), one(2, 1, 1, kKXPixelU16, 0);
    MarkRows(odd, 0);
    // With 5 rows the kept rows change parity: selector 2 now keeps 4, 2 and 0, because the last
    // row still belongs to it.
    KXDuplicateFieldLines(&odd, 2);
    EXPECT_EQ(RowMarks(odd), (std::vector<int>{0, 0, 2, 2, 4}));
    MarkRows(odd, 0);
    // Rows 3 and 1 are kept and row 2 takes row 3. Rows 0 and 4 are both left alone.
    KXDuplicateFieldLines(&odd, 3);
    EXPECT_EQ(RowMarks(odd), (std::vector<int>{0, 1, 3, 3, 4}));
    MarkRows(one, 7);
    KXDuplicateFieldLines(&one, 2);
    KXDuplicateFieldLines(&one, 3);
    KXDuplicateFieldLines(nullptr, 3);
    EXPECT_EQ(RowMarks(one), (std::vector<int>{7}));
}

TEST(FieldRows, HandleForms)
{
    KXImage frame(3, 6, 4, kKXPixelU8, 0), field(3, 3, 4, kKXPixelU8, 1);
    MarkRows(field, 10);
    KXImage::Clear(&frame);
    Handle fr(frame), fi(field);
    // mode 1 writes the field into both fields
    EXPECT_EQ(QNFieldToFrame(&fr.h, &fi.h, 2, 1), 0);
    EXPECT_EQ(RowMarks(frame), (std::vector<int>{10, 10, 11, 11, 12, 12}));
    KXImage::Clear(&frame);
    EXPECT_EQ(QNFieldToFrame(&fr.h, &fi.h, 2, 0), 0);
    EXPECT_EQ(RowMarks(frame), (std::vector<int>{0, 10, 0, 11, 0, 12}));
    KXImage::Clear(&frame);
    EXPECT_EQ(QNFieldToFrame(&fr.h, &fi.h, 3, 7), 0);  // other modes rebuild the other field
    EXPECT_EQ(RowMarks(frame), (std::vector<int>{10, 11, 11, 12, 12, 12}));
    MarkRows(field, 0);
    // The frame still holds 10, 11, 11, 12, 12, 12 from the call above, and selector 2 reads its
    // rows 1, 3 and 5.
    EXPECT_EQ(QNFrameToField(&fi.h, &fr.h, 2), 0);
    EXPECT_EQ(RowMarks(field), (std::vector<int>{11, 12, 12}));
    QNImage none;
    // A handle that was never allocated counts as a missing image, and the error leaves the handle
    // form as an exception, not as a return code.
    EXPECT_EQ(ErrorOf([&] { QNFieldToFrame(&fr.h, &none, 2, 0); }), kKXErrInput);
    EXPECT_EQ(ErrorOf([&] { QNFrameToField(nullptr, &fr.h, 2); }), kKXErrInput);

    KXImage a(3, 4, 4, kKXPixelU16, 0), b(3, 4, 4, kKXPixelU16, 0), out(3, 4, 4, kKXPixelU16, 0),
        narrow(2, 4, 4, kKXPixelU16, 0);
    MarkRows(a, 10);
    MarkRows(b, 20);
    KXImage::Clear(&out);
    Handle ha(a), hb(b), ho(out), hn(narrow);
    // The output comes first in the handle form but third in KXInterleaveFields. Mode 1
    // corresponds to selector 3 there.
    EXPECT_EQ(QNInterleaveFields(&ho.h, &ha.h, &hb.h, 1), 0);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{10, 21, 12, 23}));
    EXPECT_EQ(QNInterleaveFields(&ho.h, &hb.h, nullptr, 0), 0);  // other modes copy the first
    EXPECT_EQ(RowMarks(out), (std::vector<int>{20, 21, 22, 23}));
    // These forms throw kKXErrQuiet where the field and frame forms throw kKXErrInput. The second
    // image is required in mode 1 only; the output and the first image are required in mode 0 too.
    EXPECT_EQ(ErrorOf([&] { QNInterleaveFields(&ho.h, &ha.h, nullptr, 1); }), kKXErrQuiet);
    EXPECT_EQ(ErrorOf([&] { QNInterleaveFields(&ho.h, &hn.h, &hb.h, 1); }), kKXErrQuiet);
    EXPECT_EQ(ErrorOf([&] { QNInterleaveFields(&none, &ha.h, &hb.h, 0); }), kKXErrQuiet);
    EXPECT_EQ(ErrorOf([&] { QNInterleaveFields(&ho.h, nullptr, &hb.h, 0); }), kKXErrQuiet);

    // Mode 1 replaces rows 0 and 2 and leaves 21 and 23 from the previous step; mode 0 below
    // copies every row.
    EXPECT_EQ(QNCopyFieldRows(&ho.h, &ha.h, 1), 0);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{10, 21, 12, 23}));
    EXPECT_EQ(QNCopyFieldRows(&ho.h, &hb.h, 0), 0);
    EXPECT_EQ(RowMarks(out), (std::vector<int>{20, 21, 22, 23}));
    EXPECT_EQ(ErrorOf([&] { QNCopyFieldRows(&ho.h, &none, 1); }), kKXErrQuiet);
    EXPECT_EQ(ErrorOf([&] { QNCopyFieldRows(nullptr, &ha.h, 0); }), kKXErrQuiet);
}

}  // namespace fieldrows_test
