// Moving rows between frames and fields: split and weave, field copies, interleave and the
// duplicating line doubler.
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/fields/kxfieldselector.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// ---- split and weave --------------------------------------------------------------------------

// One row of components between pixel types: v * dMax / sMax in single precision, at most dMax;
// integers add 0.5 and truncate, storing a negative or NaN value as 0.
template <class D, class S>
void ConvertRow(uint8_t* dst, const uint8_t* src, std::size_t count, float dMax, float sMax)
{
    D* d = reinterpret_cast<D*>(dst);
    const S* s = reinterpret_cast<const S*>(src);
    for (std::size_t i = 0; i < count; ++i) {
        float v = (float)s[i] * dMax;
        v = v / sMax;
        if (v > dMax) v = dMax;
        if constexpr (std::is_same<D, float>::value)
            d[i] = v;
        else
            d[i] = KXStore<D>::TruncClamp((double)(v + 0.5f));
    }
}

// Rows of a field into its frame (toFrame) or of a frame into its field, field rows in bands.
void MoveFieldRows(KXImage* dst, const KXImage* src, bool toFrame, int selector)
{
    const KXImage* frame = toFrame ? dst : src;
    const KXImage* field = toFrame ? src : dst;
    if (!frame || !field || frame->width != field->width || frame->height != 2 * field->height ||
        frame->channels != 4 || field->channels != 4)
        throw kKXErrInput;
    KXWithPixelType(dst->pixelType, [&](auto dTag) {
        KXWithPixelType(src->pixelType, [&](auto sTag) {
            using D = typename decltype(dTag)::type;
            using S = typename decltype(sTag)::type;
            const std::size_t components = (std::size_t)field->width * 4;
            QNMP_ParallelRows(field->height, [&](int, bool, int y0, int y1) {
                for (int y = y0; y <= y1; ++y) {
                    const int frameRow = KXFieldRowInFrame(selector, y);
                    uint8_t* d = dst->Row(toFrame ? frameRow : y);
                    const uint8_t* s = src->Row(toFrame ? y : frameRow);
                    if constexpr (std::is_same<D, S>::value)
                        std::memcpy(d, s, components * sizeof(D));
                    else
                        ConvertRow<D, S>(d, s, components, dst->maxValue, src->maxValue);
                }
            });
        });
    });
}

// ---- the column-band field copier -----------------------------------------------------------

// For rows r = firstRow, firstRow - 2, ... >= minRow: the band's columns of row r + sourceOffset
// of src, byte for byte, into row r of dst. Both images have one layout of pixels; src's
// columns are split into bands.
void CopyRowsInColumnBands(KXImage* dst, const KXImage* src, int firstRow, int minRow, int sourceOffset)
{
    if (firstRow < minRow || (dst == src && sourceOffset == 0)) return;  // nothing moves
    const std::size_t bpp = (std::size_t)src->bytesPerComponent * (std::size_t)src->channels;
    QNMP_ParallelRows(src->width, [&](int, bool, int x0, int x1) {
        const std::size_t at = (std::size_t)x0 * bpp, bytes = (std::size_t)(x1 - x0 + 1) * bpp;
        for (int r = firstRow; r >= minRow; r -= 2)
            std::memcpy(dst->Row(r) + at, src->Row(r + sourceOffset) + at, bytes);
    });
}

bool IsWorkingType(int pixelType)
{
    return pixelType == kKXPixelU8 || pixelType == kKXPixelU16 || pixelType == kKXPixelFloat;
}

}  // namespace

void KXFieldToFrame(KXImage* frame, const KXImage* field, int fieldSelector, uint8_t rebuildOther)
{
    MoveFieldRows(frame, field, true, fieldSelector);
    if (rebuildOther) KXInterpolateFieldLines(frame, fieldSelector == 2 ? 2 : 3);
}

void KXFrameToField(KXImage* field, const KXImage* frame, int fieldSelector)
{
    MoveFieldRows(field, frame, false, fieldSelector);
}

void KXCopyFieldRows(KXImage* dst, const KXImage* src, int fieldSelector)
{
    if (!KXCompatibleSizeChannelsDepth(src, dst) || fieldSelector == kKXProgressive) return;
    if (!IsWorkingType(src->pixelType)) return;
    CopyRowsInColumnBands(dst, src, KXFieldFirstRow(fieldSelector, src->height, kKXSelector3IsSecondLastField), 0, 0);
}

void KXImage::CopyFieldFrom(const KXImage* src, int fieldSelector)
{
    if (!KXCompatibleSizeChannelsDepth(src, this) || fieldSelector == kKXProgressive) return;
    if (!IsWorkingType(pixelType)) return;
    CopyRowsInColumnBands(this, src, KXFieldFirstRow(fieldSelector, height, kKXSelector3IsSecondLastField), 0, 0);
}

void KXImage::CopyOtherFieldFrom(const KXImage* src, int fieldSelector)
{
    if (fieldSelector == 3)
        CopyFieldFrom(src, 2);
    else if (fieldSelector == 2)
        CopyFieldFrom(src, 3);
}

void KXInterleaveFields(const KXImage* first, const KXImage* second, KXImage* out, int fieldSelector)
{
    // The second image is read with the first one's rows and bands: it must match as well.
    if (!KXCompatibleSizeChannelsDepth(first, out) || !KXCompatibleSizeChannelsDepth(first, second) ||
        fieldSelector == kKXProgressive)
        return;
    if (!IsWorkingType(first->pixelType)) return;
    const int h = first->height;
    const KXImage* lastField = fieldSelector == 3 ? second : first;
    const KXImage* otherField = fieldSelector == 3 ? first : second;
    CopyRowsInColumnBands(out, lastField, h - 1, 0, 0);
    CopyRowsInColumnBands(out, otherField, h - 2, 0, 0);
}

void KXDuplicateFieldLines(KXImage* image, int fieldSelector)
{
    if (!image || fieldSelector == kKXProgressive || !IsWorkingType(image->pixelType)) return;
    // Each rebuilt row repeats its neighbour on one side: the row above for selector 2, the row
    // below for the others (whose first rebuilt row, the last one, has none and stays).
    const int h = image->height;
    if (fieldSelector == 2)
        CopyRowsInColumnBands(image, image, KXOtherFieldFirstRow(2, h, kKXSelector2IsLastField), 1, -1);
    else
        CopyRowsInColumnBands(image, image, KXOtherFieldFirstRow(fieldSelector, h, kKXSelector2IsLastField) - 2, 1, 1);
}

// ---- handle forms -------------------------------------------------------------------------------

int QNFieldToFrame(QNImage* frame, QNImage* field, int fieldSelector, int mode)
{
    KXImage* fr = QNImage::ImageOf(frame);
    KXImage* fi = QNImage::ImageOf(field);
    if (mode == 0) {
        KXFieldToFrame(fr, fi, fieldSelector, 0);
    } else if (mode == 1) {
        KXFieldToFrame(fr, fi, 3, 0);
        KXFieldToFrame(fr, fi, 2, 0);
    } else {
        KXFieldToFrame(fr, fi, fieldSelector, 1);
    }
    return 0;
}

int QNFrameToField(QNImage* field, QNImage* frame, int fieldSelector)
{
    KXFrameToField(QNImage::ImageOf(field), QNImage::ImageOf(frame), fieldSelector);
    return 0;
}

int QNCopyFieldRows(QNImage* dst, QNImage* src, int mode)
{
    KXImage* d = QNImage::ImageOf(dst);
    KXImage* s = QNImage::ImageOf(src);
    if (!d || !s) throw kKXErrQuiet;
    if (mode == 1)
        KXCopyFieldRows(d, s, 3);
    else
        KXCopyImage(d, s);
    return 0;
}

int QNInterleaveFields(QNImage* out, QNImage* first, QNImage* second, int mode)
{
    KXImage* o = QNImage::ImageOf(out);
    KXImage* a = QNImage::ImageOf(first);
    if (!o || !a) throw kKXErrQuiet;
    if (mode != 1) {
        KXCopyImage(o, a);
        return 0;
    }
    KXImage* b = QNImage::ImageOf(second);
    if (a->width != o->width || !b) throw kKXErrQuiet;
    KXInterleaveFields(a, b, o, 3);
    return 0;
}
