/*
 * Turns a supersampled render into destination pixels and coverage bytes. With offset passes, a
 * float sum must start at zero, gains one pass at a time, is scaled by one over the number of
 * passes and only then stored in the destination's type. With an enlarged render, blocks are
 * averaged straight into the destination. Coverage takes the same two routes once the hit counter
 * is binary. The row workers keep no state: a band receives its row range and a shared argument
 * record, and writes only its own rows.
 */
#include "imagelib/forward/kxwarpsupersample.h"

#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/raster/kxrastertap.h"
#include "imagelib/raster/kxwriterules.h"

namespace {

using kxraster::LoadAs;
using kxraster::Put;
using kxraster::Store;

// Runs f.template operator()<T>() for the component type of an 8-bit, 16-bit or float image;
// false for any other pixel type.
template <class F>
bool ForComponentType(int pixelType, F&& f)
{
    // The argument given to f is a zero whose type alone matters: callers recover it with
    // decltype, so the pixel loops are compiled per type and the switch runs once per call.
    switch (pixelType) {
    case kKXPixelU8:
        f(uint8_t());
        return true;
    case kKXPixelU16:
        f(uint16_t());
        return true;
    case kKXPixelFloat:
        f(float());
        return true;
    default:
        return false;
    }
}

// The alpha box of a 4-channel image of components T, a KXImage or a KXImage2.
template <class T, class Image>
void AlphaBox(const Image& image, int* x0, int* x1, int* y0, int* y1)
{
    // The box starts inverted so that the first hit sets both ends. In an image 10 pixels wide, a
    // lone hit in column 4 gives 3..5 after growing; no hit leaves 9 and 0, which become x0 = 8
    // and x1 = 1, a range that loops skip.
    int xmin = image.lastColumn, ymin = image.lastRow, xmax = 0, ymax = 0;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x) {
            if (LoadAs<T>(row + (ptrdiff_t)x * image.bytesPerPixel, 3) == (T)0) continue;
            if (x < xmin) xmin = x;
            if (x > xmax) xmax = x;
            if (y < ymin) ymin = y;
            if (y > ymax) ymax = y;
        }
    }
    *x0 = xmin - 1 > 0 ? xmin - 1 : 0;
    *x1 = xmax + 1 < image.lastColumn ? xmax + 1 : image.lastColumn;
    *y0 = ymin - 1 > 0 ? ymin - 1 : 0;
    *y1 = ymax + 1 < image.lastRow ? ymax + 1 : image.lastRow;
}

template <class Image>
bool AlphaBounds(const Image* image, int* x0, int* x1, int* y0, int* y1)
{
    return ForComponentType(image->pixelType, [&](auto t) { AlphaBox<decltype(t)>(*image, x0, x1, y0, y1); });
}

// Any size other than 2 or 3 gets the weight of a 4 x 4 block, so another block size needs its own
// entry here.
template <int A>
constexpr float kBlockWeight = A == 2 ? 0.25f : (A == 3 ? 0.11111111f : 0.0625f);

// Rows first..last of `dst` (offset by rowOffset), pixels x0..x1: each of N components the sum of
// the a x a block of `src` below it times the block weight, stored into D. The box reductions
// and the matte reductions are this one loop.
template <int A, class D, class T, int N>
void ReduceBlocks(KXImage* dst, const KXImage2* src, int x0, int x1, int rowOffset, int first, int last)
{
    const float w = kBlockWeight<A>;
    const ptrdiff_t inPixel = src->bytesPerPixel, outPixel = dst->bytesPerPixel;
    // Band rows count from the top of the box, while the source row follows from the absolute
    // destination row: with A = 2, rowOffset = 10 and first = 0, row 10 is built from source rows
    // 20 and 21. The source must hold A rows and A columns for each destination pixel visited.
    for (int y = first + rowOffset; y <= last + rowOffset; ++y) {
        uint8_t* out = dst->Row(y);
        const uint8_t* in[A];
        for (int k = 0; k < A; ++k) in[k] = src->Row(A * y + k);
        for (int x = x0; x <= x1; ++x)
            for (int c = 0; c < N; ++c) {
                float s = 0.0f;
                for (int k = 0; k < A; ++k)
                    for (int j = 0; j < A; ++j) s += (float)LoadAs<T>(in[k] + (A * (ptrdiff_t)x + j) * inPixel, c);
                // Weighting comes before rounding, so a block is rounded once: bytes 0, 0, 255,
                // 255 sum to 510, times 0.25 is 127.5, stored as 128.
                Put<D>(out + x * outPixel, c, Store<D>::Rounded(s * w));
            }
    }
}

template <int A>
void ReduceBox(int first, int last, void* args)
{
    const WarpReduceArgs* a = static_cast<const WarpReduceArgs*>(args);
    // The two nested calls pick one of nine type pairs before any pixel is read. A dispatch over
    // y1 - y0 + 1 rows covers the box, since y0 is added to the band's rows.
    ForComponentType(a->dst->pixelType, [&](auto d) {
        ForComponentType(a->target->pixelType, [&](auto t) {
            ReduceBlocks<A, decltype(d), decltype(t), 4>(a->dst, a->target, a->x0, a->x1, a->y0, first, last);
        });
    });
}

template <int A>
void ReduceMatte(int first, int last, void* args)
{
    const WarpRowsArgs* a = static_cast<const WarpRowsArgs*>(args);
    ReduceBlocks<A, uint8_t, uint8_t, 1>(a->written, a->read, 0, a->written->lastColumn, 0, first, last);
}

}  // namespace

void ClearImage2(KXImage2* image)
{
    // The width test also keeps a negative width from becoming a huge byte count in the cast
    // below.
    if (!image || image->width <= 0) return;
    const size_t bytes = (size_t)image->width * (size_t)image->bytesPerPixel;
    // Clearing row by row works for either row direction and leaves padding between rows
    // untouched.
    for (int y = 0; y < image->height; ++y) std::memset(image->Row(y), 0, bytes);
}

void ScaleImage2(KXImage2* image, float factor)
{
    // The record lives on this stack frame and is shared by the bands, so it must outlast them.
    WarpScaleArgs args{image, factor};
    WarpRunRows(image->height, ScaleImage2Rows, &args);
}

void BinarizeImage2(KXImage2* image)
{
    // The factor is a filler; BinarizeImage2Rows reads only the image.
    WarpScaleArgs args{image, 0.0f};
    WarpRunRows(image->height, BinarizeImage2Rows, &args);
}

bool AlphaBoundsImage2(const KXImage2* image, int* x0, int* x1, int* y0, int* y1)
{
    return AlphaBounds(image, x0, x1, y0, y1);
}

bool AlphaBoundsImage(const KXImage* image, int* x0, int* x1, int* y0, int* y1)
{
    return AlphaBounds(image, x0, x1, y0, y1);
}

void WarpReduceBox2(int, bool, int first, int last, void* args) { ReduceBox<2>(first, last, args); }
void WarpReduceBox3(int, bool, int first, int last, void* args) { ReduceBox<3>(first, last, args); }
void WarpReduceBox4(int, bool, int first, int last, void* args) { ReduceBox<4>(first, last, args); }
void WarpReduceMatte2(int, bool, int first, int last, void* args) { ReduceMatte<2>(first, last, args); }
void WarpReduceMatte3(int, bool, int first, int last, void* args) { ReduceMatte<3>(first, last, args); }
void WarpReduceMatte4(int, bool, int first, int last, void* args) { ReduceMatte<4>(first, last, args); }

void WarpCopyMatte(int, bool, int first, int last, void* args)
{
    const WarpRowsArgs* a = static_cast<const WarpRowsArgs*>(args);
    // The length comes from the counter, so a matte row must be at least as long in bytes.
    const size_t bytes = (size_t)a->read->width * (size_t)a->read->bytesPerPixel;
    for (int y = first; y <= last; ++y) std::memcpy(a->written->Row(y), a->read->Row(y), bytes);
}

void WarpAccumulatePass(int, bool, int first, int last, void* args)
{
    const WarpRows2Args* a = static_cast<const WarpRows2Args*>(args);
    // A row is treated as one flat run of components, so the sum needs the same channel count and
    // order as the image read.
    const int n = a->read->width * a->read->channels;
    ForComponentType(a->read->pixelType, [&](auto t) {
        using T = decltype(t);
        for (int y = first; y <= last; ++y) {
            uint8_t* sum = a->written->Row(y);
            const uint8_t* in = a->read->Row(y);
            // Adding to what is already there is why the sum has to be cleared before the first
            // pass. Sixteen passes of 16-bit values reach at most 1048560, which a float still
            // holds exactly.
            for (int i = 0; i < n; ++i) Put<float>(sum, i, LoadAs<float>(sum, i) + (float)LoadAs<T>(in, i));
        }
    });
}

void WarpAccumulateMatte(int, bool, int first, int last, void* args)
{
    const WarpRows2Args* a = static_cast<const WarpRows2Args*>(args);
    for (int y = first; y <= last; ++y) {
        uint8_t* sum = a->written->Row(y);
        const uint8_t* in = a->read->Row(y);
        // The counter must be binary by now, or hit counts would be summed instead of coverage. A
        // pixel covered in 3 of 4 passes sums to 765, and scaling by 0.25 and storing gives 191.
        for (int x = 0; x < a->read->width; ++x) Put<float>(sum, x, LoadAs<float>(sum, x) + (float)in[x]);
    }
}

void WarpWriteSum(int, bool, int first, int last, void* args)
{
    const WarpRowsArgs* a = static_cast<const WarpRowsArgs*>(args);
    const int n = a->written->width * a->written->channels;
    ForComponentType(a->written->pixelType, [&](auto d) {
        using D = decltype(d);
        for (int y = first; y <= last; ++y) {
            uint8_t* out = a->written->Row(y);
            const uint8_t* sum = a->read->Row(y);
            // No division happens here, so the sum must already be scaled: four passes of 100,
            // 100, 101 and 101 sum to 402, scale to 100.5 and are stored as 101 in an integer
            // type.
            for (int i = 0; i < n; ++i) Put<D>(out, i, Store<D>::Rounded(LoadAs<float>(sum, i)));
        }
    });
}

void WarpWriteMatteSum(int, bool, int first, int last, void* args)
{
    const WarpRowsArgs* a = static_cast<const WarpRowsArgs*>(args);
    for (int y = first; y <= last; ++y) {
        uint8_t* out = a->written->Row(y);
        const uint8_t* sum = a->read->Row(y);
        for (int x = 0; x < a->written->width; ++x) out[x] = Store<uint8_t>::Rounded(LoadAs<float>(sum, x));
    }
}

void ScaleImage2Rows(int, bool, int first, int last, void* args)
{
    const WarpScaleArgs* a = static_cast<const WarpScaleArgs*>(args);
    // Components are read as floats without a look at the pixel type, so an integer image must not
    // be passed.
    const int n = a->image->width * a->image->channels;
    for (int y = first; y <= last; ++y) {
        uint8_t* row = a->image->Row(y);
        for (int i = 0; i < n; ++i) Put<float>(row, i, LoadAs<float>(row, i) * a->factor);
    }
}

void BinarizeImage2Rows(int, bool, int first, int last, void* args)
{
    const WarpScaleArgs* a = static_cast<const WarpScaleArgs*>(args);
    for (int y = first; y <= last; ++y) {
        uint8_t* row = a->image->Row(y);
        // Values of 0 and 255 stay as they are, so a second run changes nothing.
        for (int x = 0; x < a->image->width; ++x)
            if (row[x] != 0) row[x] = 255;
    }
}

void WarpRunRows(int rows, QNMP_Worker worker, void* args)
{
    if (rows <= 0) return;
    // Workers take no locks, which relies on the bands not sharing rows.
    QNMP_Dispatch(QNMP_ThreadCount(rows), rows, worker, args);
}
