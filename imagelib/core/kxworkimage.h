#pragma once
// Work images owned by the code that makes them: allocated through the memory layer, freed on
// every path out of scope (deleting a KXImage frees it through the memory layer as well).
#include <algorithm>
#include <cstdint>
#include <memory>

#include "imagelib/core/kximage.h"

using KXImagePtr = std::unique_ptr<KXImage>;

// A top-down image of the given size and format; a failed allocation is thrown as its KXErr.
inline KXImagePtr KXNewWorkImage(int width, int height, int channels, int pixelType)
{
    KXImagePtr img(QN_NEW KXImage(0, width, height, channels, pixelType, 0));
    if (img->error != 0) throw static_cast<KXErr>(img->error);
    return img;
}

// A work image of the model's size, channel count, pixel type, row order and white point, so
// that the row-order-sensitive blends accept the pair; a failed allocation is thrown.
inline KXImagePtr KXNewWorkImageLike(const KXImage* model)
{
    KXImagePtr img(QN_NEW KXImage(0, model->width, model->height, model->channels, model->pixelType, model->bottomUp));
    if (img->error != 0) throw static_cast<KXErr>(img->error);
    img->maxValue = model->maxValue;
    return img;
}

// A top-down work copy of an image: its size, channel count and pixel type, the same bytes.
inline KXImagePtr KXNewWorkCopy(const KXImage* src)
{
    KXImagePtr copy = KXNewWorkImage(src->width, src->height, src->channels, src->pixelType);
    KXImage::CopyRegion(copy.get(), 0, 0, src, 0, 0, src->width, src->height);
    return copy;
}

// Whether the pixel bytes of two images overlap, so that writing one changes the other: an
// operation that draws into one while it reads the other then reads a work copy.
inline bool KXImagesSharePixels(const KXImage* a, const KXImage* b)
{
    auto range = [](const KXImage* i, uintptr_t* lo, uintptr_t* hi) {
        const ptrdiff_t last = (ptrdiff_t)(i->height - 1) * i->rowBytes;
        *lo = (uintptr_t)i->data + (uintptr_t)std::min<ptrdiff_t>(0, last);
        *hi = (uintptr_t)i->data + (uintptr_t)std::max<ptrdiff_t>(0, last) + i->PixelBytesPerRow();
    };
    if (!a->data || !b->data || a->height <= 0 || b->height <= 0 || a->width <= 0 || b->width <= 0) return false;
    uintptr_t alo, ahi, blo, bhi;
    range(a, &alo, &ahi);
    range(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}
