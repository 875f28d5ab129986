/*
 * Copies runs of source pixels, along a row or down a column, into a table of four floats per
 * pixel. The exported functions only fix the component type; the row and column templates turn
 * their coordinates into a start address and a byte step, and one shared loop does the reading.
 */
#include "imagelib/forward/kxwarpparams.h"

#include "imagelib/core/kximage.h"
#include "imagelib/raster/kxrastertap.h"

namespace {

// Copies the pixels first..last of a line: the first located through the bottom-up flag, each
// next one `step` bytes further (a pixel along a row, the signed row step down a column).
template <class T>
void FetchLine(float (*colours)[4], int first, int last, const uint8_t* firstPixel, ptrdiff_t step)
{
    // The table is indexed by absolute coordinate but the address by distance from the first
    // pixel: with first = 5, i = 7 reads two steps on and fills colours[7]. The table must
    // therefore reach index last.
    for (int i = first; i <= last; ++i) {
        const uint8_t* p = firstPixel + (ptrdiff_t)(i - first) * step;
        for (int c = 0; c < 4; ++c) colours[i][c] = kxraster::Load<T>(p, c);
    }
}

template <class T>
void FetchRow(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source)
{
    // Leaves before PixelAddress is asked for a pixel that an empty range need not have.
    if (firstX > lastX) return;
    FetchLine<T>(colours, firstX, lastX, source->PixelAddress(firstX, y), source->bytesPerPixel);
}

template <class T>
void FetchColumn(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source)
{
    if (firstY > lastY) return;
    FetchLine<T>(colours, firstY, lastY, source->PixelAddress(x, firstY), source->rowStep);
}

}  // namespace

void WarpFetchRowF32(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source)
{
    FetchRow<float>(colours, y, firstX, lastX, source);
}

void WarpFetchRowU16(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source)
{
    FetchRow<uint16_t>(colours, y, firstX, lastX, source);
}

void WarpFetchRowU8(float (*colours)[4], int y, int firstX, int lastX, const KXImage* source)
{
    FetchRow<uint8_t>(colours, y, firstX, lastX, source);
}

void WarpFetchColumnF32(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source)
{
    FetchColumn<float>(colours, x, firstY, lastY, source);
}

void WarpFetchColumnU16(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source)
{
    FetchColumn<uint16_t>(colours, x, firstY, lastY, source);
}

void WarpFetchColumnU8(float (*colours)[4], int x, int firstY, int lastY, const KXImage* source)
{
    FetchColumn<uint8_t>(colours, x, firstY, lastY, source);
}
