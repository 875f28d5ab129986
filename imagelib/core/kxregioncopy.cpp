// Clear, fills and region copies: byte copies between images of one pixel type, cast or
// scaled conversion between pixel types. Rows are logical, each image through its own flag;
// only the pixel bytes of a row are ever written.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/qnmp_blocks.h"

namespace {

// Copies `width` pixels of common channels per row over `height` rows, converting each
// component with `conv`. Bands over the rows.
template <class Conv>
void ConvertRegion(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width, int height,
                   Conv conv)
{
    if (width <= 0 || height <= 0) return;
    KXWithPixelTypePair(dst->pixelType, src->pixelType, [&](auto dt, auto st) {
        using D = typename decltype(dt)::type;
        using S = typename decltype(st)::type;
        const int n = std::min(dst->channels, src->channels);
        const int dStep = dst->channels, sStep = src->channels;
        QNMP_ParallelRowBlocks(height, [&](int, bool, int first, int last) {
            for (int k = first; k <= last; ++k) {
                D* d = dst->RowAs<D>(dstY + k) + (ptrdiff_t)dstX * dStep;
                const S* s = src->RowAs<S>(srcY + k) + (ptrdiff_t)srcX * sStep;
                for (int i = 0; i < width; ++i, d += dStep, s += sStep)
                    for (int c = 0; c < n; ++c) d[c] = conv.template operator()<D>(s[c]);
            }
        });
    });
}

// Serial byte copy of a rectangle between images of one pixel type. With equal pixel sizes a
// row is one block; otherwise only the channels both images have are copied, pixel by pixel.
void ByteCopyRegion(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    const size_t dBpp = (size_t)dst->bytesPerPixel, sBpp = (size_t)src->bytesPerPixel;
    const size_t common = std::min(dBpp, sBpp);
    for (int k = 0; k < height; ++k) {
        uint8_t* d = dst->Row(dstY + k) + (size_t)dstX * dBpp;
        const uint8_t* s = src->Row(srcY + k) + (size_t)srcX * sBpp;
        if (dBpp == sBpp) {
            std::memcpy(d, s, (size_t)width * dBpp);
        } else {
            for (int i = 0; i < width; ++i) std::memcpy(d + i * dBpp, s + i * sBpp, common);
        }
    }
}

bool WholeImage(const KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width, int height)
{
    return dstX == 0 && dstY == 0 && srcX == 0 && srcY == 0 && width == dst->width && width == src->width &&
           height == dst->height && height == src->height && dst->bytesPerPixel == src->bytesPerPixel;
}

}  // namespace

void KXImage::Clear(KXImage* image)
{
    if (!image || image->width <= 0 || !image->data) return;
    const size_t bytes = image->PixelBytesPerRow();
    QNMP_ParallelRowBlocks(image->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) std::memset(image->Row(y), 0, bytes);
    });
}

void KXImage::FillPixel(const void* pixel)
{
    if (!data) return;  // an image whose allocation failed has nothing to fill
    const size_t bpp = (size_t)bytesPerPixel;
    QNMP_ParallelRowBlocks(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint8_t* r = Row(y);
            for (int x = 0; x < width; ++x) std::memcpy(r + x * bpp, pixel, bpp);
        }
    });
}

void KXImage::FillRectPixel(const void* pixel, int x0, int y0, int x1, int y1)
{
    const size_t bpp = (size_t)bytesPerPixel;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) std::memcpy(PixelAddress(x, y), pixel, bpp);
}

void KXCopyWholeImage(KXImage* dst, const KXImage* src)
{
    const size_t bytes = dst->PixelBytesPerRow();
    QNMP_ParallelRowBlocks(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) std::memcpy(dst->Row(y), src->Row(y), bytes);
    });
}

void KXImage::CopyRegion(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width,
                         int height)
{
    if (dst->pixelType == src->pixelType) {
        if (WholeImage(dst, dstX, dstY, src, srcX, srcY, width, height))
            KXCopyWholeImage(dst, src);
        else
            ByteCopyRegion(dst, dstX, dstY, src, srcX, srcY, width, height);
        return;
    }
    ConvertRegion(dst, dstX, dstY, src, srcX, srcY, width, height, KXCastPolicy{});
}

void KXImage::CopyRegionScaled(KXImage* dst, int dstX, int dstY, const KXImage* src, int srcX, int srcY, int width,
                               int height)
{
    if (dst->pixelType == src->pixelType && dst->maxValue == src->maxValue) {
        if (WholeImage(dst, dstX, dstY, src, srcX, srcY, width, height))
            KXCopyWholeImage(dst, src);
        else
            ByteCopyRegion(dst, dstX, dstY, src, srcX, srcY, width, height);
        return;
    }
    const long double e = (long double)dst->maxValue / (long double)src->maxValue;
    ConvertRegion(dst, dstX, dstY, src, srcX, srcY, width, height, KXScaledPolicy{e});
}

void KXImage::CopyImagePartFrom(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1)
{
    if (src->pixelType != pixelType || src->channels != channels) {
        fputs("CopyImagePartFrom: incompatible images!\n", stderr);
        return;
    }
    const size_t bpp = (size_t)channels * (size_t)bytesPerComponent;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            std::memcpy(PixelAddress(dstX + x - x0, dstY + y - y0), src->PixelAddress(x, y), bpp);
}

void KXImage::WriteFile(const char*, int) {}
