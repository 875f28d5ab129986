#pragma once
// Visits an image together with an 8-bit mask (one byte per pixel at the start of each row),
// both addressed through their own bottom-up flags.
#include <cstdint>

#include "imagelib/core/kximage.h"

// op(T* pixel, uint8_t& maskByte) over the first w columns of the first h rows.
template <class T, class Op>
void KXVisitWithMask(const KXImage* img, const KXImage* mask, int w, int h, Op&& op)
{
    for (int y = 0; y < h; ++y) {
        T* p = img->RowAs<T>(y);
        uint8_t* m = mask->Row(y);
        for (int x = 0; x < w; ++x, p += img->channels) op(p, m[x]);
    }
}
