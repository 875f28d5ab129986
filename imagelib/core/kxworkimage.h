#pragma once
// Work images owned by the code that makes them: allocated through the memory layer, freed on
// every path out of scope (deleting a KXImage frees it through the memory layer as well).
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
