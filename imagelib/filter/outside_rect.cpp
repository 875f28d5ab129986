// Treatment of the pixels outside a rectangle by mode: clear, fill with a colour, extend the
// edges, mirror about the edges, or leave unchanged.
#include <algorithm>
#include "imagelib/core/kxcopy.h"

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/rect_edges.h"

namespace {

// Turns a colour given as a fraction of the white point into a stored component: with a white
// point of 255, 0.2 becomes 51.
template <class T>
T ColourComponent(float c, float white)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return (float)((double)c * white);
    else if constexpr (sizeof(T) == 1)
        return KXRoundLowU8((double)c * white);
    else
        return KXRoundLowU16((double)c * white);
}

// Steps and writes in units of four components, so the caller must have checked that the image has
// four channels.
template <class T>
void FillOutside(KXImage* img, const KXSortedRect& r, bool keepAlpha, const float rgba[4])
{
    T colour[4];
    for (int k = 0; k < 4; ++k) colour[k] = ColourComponent<T>(rgba[k], img->maxValue);
    const int written = keepAlpha ? 3 : 4;
    QNMP_ParallelRows(img->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            T* p = img->RowAs<T>(y);
            // Bounds are compared unrounded: with ymin = 1.5, row 1 is filled and row 2 is the
            // first one kept.
            const bool rowInside = r.ymin <= (float)y && (float)y <= r.ymax;
            for (int x = 0; x < img->width; ++x, p += 4) {
                if (rowInside && r.xmin <= (float)x && (float)x <= r.xmax) continue;
                std::copy(colour, colour + written, p);
            }
        }
    });
}

// Rows are mirrored from the saved copy, columns within this image; the edge row or column
// itself is not repeated (with ymin = 5, row 4 takes row 6).
void Mirror(KXImage* img, const KXImage* saved, float x0, float y0, float x1, float y1, bool keepAlpha)
{
    const int w = img->width, h = img->height;
    const KXSortedRect r(x0, y0, x1, y1);
    if (r.HasNaN()) return;
    const KXPixelCopier copy(img, keepAlpha);
    // Rounded edges serve as mirror axes, while the clamped float edges decide which pixels lie
    // outside. With ymin = 4.6, rows 0 to 4 are outside and the axis is row 5.
    auto round = [](float v, int lo, int hi) { return KXClampToInt((double)v + 0.5, lo, hi); };
    auto clampf = [](float v, int hi) { return v < 0 ? 0.0f : (v > (float)hi ? (float)hi : v); };
    const int Xs = round(r.xmin, 0, w - 1), Ys = round(r.ymin, 0, h - 1), Ye = round(r.ymax, 0, h - 1);
    // Xe may go down to -1, so that the right-hand loop can start at column 0; at w - 1 or above
    // that loop does nothing.
    const int Xe = round(r.xmax, -1, w);
    const float xleft = clampf(r.xmin, w - 1), ytop = clampf(r.ymin, h - 1), ylim = clampf(r.ymax, h - 1);
    const int Yb = KXClampToInt(ylim, 0, h - 1);
    auto rowIn = [h](int m) { return std::min(std::max(m, 0), h - 1); };

    // Reading the saved copy gives original pixels even where the source row is itself outside the
    // rectangle. Far rows are held at the border: with h = 8 and Ys = 5, row 0 asks for row 10 and
    // gets row 7.
    for (int y = 0; (float)y < ytop; ++y)
        for (int x = 0; x < w; ++x) copy(img, x, y, saved, x, rowIn(2 * Ys - y));
    for (int y = Yb; y < h; ++y) {
        const int m = rowIn(2 * Ye - y);
        const bool rowInside = ytop <= (float)y && (float)y <= ylim;
        for (int x = 0; x < w; ++x)
            if (!(rowInside && xleft <= (float)x && (float)x <= r.xmax)) copy(img, x, y, saved, x, m);
    }
    // This pass must follow the row passes, since it reads their results and so mirrors the
    // corners both ways. Left before right matters too: with Xs = 5 and Xe = 6, column 9 reads
    // column 3, which already holds column 7.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; (float)x < xleft; ++x) copy(img, x, y, img, std::min(2 * Xs - x, w - 1), y);
        for (int x = Xe + 1; x < w; ++x) copy(img, x, y, img, std::max(2 * Xe - x, 0), y);
    }
}

// Relies on the pixel type constants being ordered from 8-bit to float.
bool WorkingType(const KXImage* img) { return img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat; }

}  // namespace

void KXImage::FillOutsideRect(KXImage* saveCopy, unsigned mode, float x0, float y0, float x1, float y1,
                              uint8_t keepAlpha, float r, float g, float b, float a)
{
    // The copy is taken before any mode changes a pixel, and also for modes that change nothing.
    // Mirroring needs it; the other modes accept null.
    if (saveCopy) KXCopyImage(saveCopy, this);
    switch (mode) {
    case kKXOutsideClear: ClearOutsideRect(x0, y0, x1, y1, keepAlpha); break;
    case kKXOutsideFillColor: {
        if (channels != 4 || !data) break;
        const float rgba[4] = {r, g, b, a};
        const KXSortedRect rect(x0, y0, x1, y1);
        KXWithPixelType(pixelType, [&](auto tag) {
            FillOutside<typename decltype(tag)::type>(this, rect, keepAlpha != 0, rgba);
        });
        break;
    }
    case kKXOutsideExtend: ExtendRectEdges(x0, y0, x1, y1, keepAlpha); break;
    case kKXOutsideMirror:
        // The rows are read from the saved copy: it must be this image as it was, in size and format.
        if (!saveCopy || channels != 4 || !WorkingType(this) || KXIncompatibleSizeFormat(this, saveCopy)) break;
        // A rectangle that misses the image has no edge to mirror about, so the whole image is
        // cleared, alpha included, even when keepAlpha is set.
        if (KXRectMissesImage(this, x0, y0, x1, y1)) {
            FillRGBA(0, 0, 0, 0);
            break;
        }
        Mirror(this, saveCopy, x0, y0, x1, y1, keepAlpha != 0);
        break;
    case kKXOutsideUnchanged:
        if (channels == 4 && data && height > 0) QNMP_ParallelRows(height, [](int, bool, int, int) {});
        break;
    default: break;
    }
}
