// Edge replication outside a rectangle: every pixel outside takes the value of the nearest edge
// pixel, rows above and below first, then columns, so corners receive the corner pixels.
#include "imagelib/filter/rect_edges.h"

#include "imagelib/core/kxnumeric.h"

namespace {

// Round a coordinate to the nearest pixel by adding 0.5 and truncating, held within lo..hi.
inline int RoundedIn(float v, int lo, int hi) { return KXClampToInt((double)v + 0.5, lo, hi); }

// 4-channel images: edge rows and columns are taken by rounding; a rectangle that misses the
// image clears it to transparent black.
void ExtendRgba(KXImage* img, const KXSortedRect& r, bool keepAlpha)
{
    const int w = img->width, h = img->height;
    const KXPixelCopier copy(img, keepAlpha);
    const float ytop = r.ymin < (float)(h - 1) ? r.ymin : (float)(h - 1);
    const int Ys = RoundedIn(r.ymin, 0, h - 1);
    const float ylim = r.ymax < 0 ? 0.0f : r.ymax;
    const int Yb = KXClampToInt(ylim, 0, h);
    const int Ye = RoundedIn(r.ymax, 0, h - 1);
    const float xleft = r.xmin < (float)(w - 1) ? r.xmin : (float)(w - 1);
    const int Xs = RoundedIn(r.xmin, 0, w - 1);
    const int Xe = RoundedIn(r.xmax, -1, w - 1);

    for (int y = 0; y < h && (float)y < ytop; ++y)
        for (int x = 0; x < w; ++x) copy(img, x, y, img, x, Ys);
    for (int y = Yb; y < h; ++y) {
        const bool rowInside = ytop <= (float)y && (float)y <= ylim;
        for (int x = 0; x < w; ++x)
            if (!(rowInside && r.xmin <= (float)x && (float)x <= r.xmax)) copy(img, x, y, img, x, Ye);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w && (float)x < xleft; ++x) copy(img, x, y, img, Xs, y);
        for (int x = Xe + 1; x < w; ++x) copy(img, x, y, img, Xe, y);
    }
}

// Any other channel count: edges by truncation, all components copied. Corners outside the
// image are held within it, so the nearest edge inside the image is replicated.
void ExtendOther(KXImage* img, const KXSortedRect& r)
{
    const int w = img->width, h = img->height;
    const KXPixelCopier copy(img, false);
    const int X0 = KXClampToInt(r.xmin, 0, w - 1), X1 = KXClampToInt(r.xmax, 0, w - 1);
    const int Y0 = KXClampToInt(r.ymin, 0, h - 1), Y1 = KXClampToInt(r.ymax, 0, h - 1);
    for (int y = 0; y < h && (float)y < r.ymin; ++y)
        for (int x = 0; x < w; ++x) copy(img, x, y, img, x, Y0);
    for (int y = Y1 + 1; y < h; ++y)
        for (int x = 0; x < w; ++x) copy(img, x, y, img, x, Y1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w && (float)x < r.xmin; ++x) copy(img, x, y, img, X0, y);
        for (int x = X1 + 1; x < w; ++x) copy(img, x, y, img, X1, y);
    }
}

}  // namespace

void KXImage::ExtendRectEdges(float x0, float y0, float x1, float y1, uint8_t keepAlpha)
{
    if (pixelType > kKXPixelFloat || pixelType < kKXPixelU8 || !data || width <= 0 || height <= 0) return;
    const KXSortedRect r(x0, y0, x1, y1);
    if (r.HasNaN()) return;  // no edge can be found from a corner that is not a number
    if (channels != 4) {
        ExtendOther(this, r);
        return;
    }
    if ((long long)(width - 1) * (height - 1) < 1) return;
    if (KXRectMissesImage(this, x0, y0, x1, y1)) {
        FillRGBA(0, 0, 0, 0);
        return;
    }
    ExtendRgba(this, r, keepAlpha != 0);
}
