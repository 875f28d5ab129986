/*
 * Both overloads hand KXZoom the same kernel and support, differing only in scratch storage.
 */
#include "imagelib/core/kximage.h"
#include "imagelib/warp/kxzoom.h"

void KXImage::ZoomFrom(const KXImage* src) { KXZoom(this, src, BSplineTableFilter, 2.0f, nullptr); }

void KXImage::ZoomFrom(const KXImage* src, KXZoomTempStorage* storage)
{
    KXZoom(this, src, BSplineTableFilter, 2.0f, storage);
}
