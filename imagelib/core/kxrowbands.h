#pragma once
// Operations that treat every row on its own, run over a large image a band of rows at a time so
// that the caller's progress object is polled between bands: a host's abort is then noticed
// after a millisecond or two of work instead of after the whole image. Each band is a full
// operation of its own (over every processor), so the result is the one of a single call.
#include <cstddef>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"

// Rows per band for rows of `rowBytes` bytes: about 256 KB per processor, and at least 16 rows
// per processor so that a band still spreads over all of them.
inline int KXRowBandRows(std::size_t rowBytes)
{
    const int cpus = QNMP_NumCPUs() > 0 ? QNMP_NumCPUs() : 1;
    const std::size_t perCpu = rowBytes >= 262144 ? 1 : 262144 / (rowBytes > 0 ? rowBytes : 1);
    const std::size_t rows = (perCpu < 16 ? 16 : perCpu) * (std::size_t)cpus;
    return rows > (std::size_t)(1 << 30) ? 1 << 30 : (int)rows;
}

// Calls f(first row, row count) over rows 0..height-1 in bands for rows of `rowBytes` bytes,
// polling `progress` (when given) before every band after the first.
template <class F>
void KXForEachRowBand(int height, std::size_t rowBytes, QNIdleAndProgressClass* progress, F&& f)
{
    const int band = KXRowBandRows(rowBytes);
    for (int y = 0; y < height;) {
        if (y > 0 && progress) progress->Idle();
        const int count = height - y < band ? height - y : band;
        f(y, count);
        y += count;
    }
}

// Logical rows first..first+count-1 of `image` (which must hold them) as an image of their own
// over the same pixels.
inline KXImage KXRowBand(const KXImage* image, int first, int count)
{
    uint8_t* start = image->Row(image->bottomUp ? first + count - 1 : first);
    return KXImage(0, start, image->width, count, image->rowBytes, image->channels, image->pixelType, image->bottomUp);
}
