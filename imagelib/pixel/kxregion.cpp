// Region records, their overlap, and pasting or copying one image into another by regions.
// Rectangles are kept in single precision between steps; the steps compute in long double.
#include "imagelib/pixel/kxregion.h"

#include "imagelib/core/kxnumeric.h"

namespace
{

typedef long double LD;

// The smallest extent a rectangle is given instead of an empty one.
const float kMinExtent = 1e-7f;

int RoundHalfAway(LD v) { return KXTruncInt32L(v >= 0 ? v + 0.5L : v - 0.5L); }

bool AnyNull(const void* a, const void* b, const void* c, const void* d) { return !a || !b || !c || !d; }

// Clips a copy of width x height from src (srcX, srcY) to dst (dstX, dstY) against both images'
// real sizes (the regions may describe other sizes). False when nothing is left.
bool ClipToImages(const KXImage* dst, const KXImage* src, int& dstX, int& dstY, int& srcX, int& srcY, int& width,
                  int& height)
{
    auto clip = [](int& d, int& s, int& n, int dSize, int sSize) {
        const int under = d < 0 || s < 0 ? (d < s ? -d : -s) : 0;
        d += under;
        s += under;
        n -= under;
        if (n > dSize - d) n = dSize - d;
        if (n > sSize - s) n = sSize - s;
        return n > 0;
    };
    return clip(dstX, srcX, width, dst->width, src->width) && clip(dstY, srcY, height, dst->height, src->height);
}

struct Placement {
    int dstX = 0, dstY = 0, srcX = 0, srcY = 0, width = 0, height = 0;
};

// The overlap of the two regions, clipped to the two images. False when nothing is to move.
bool Place(KXImage* dst, const KXRegion* dstRegion, const KXImage* src, const KXRegion* srcRegion, Placement& p)
{
    const int status = KXRegionOverlap(dstRegion, srcRegion, &p.dstX, &p.dstY, &p.srcX, &p.srcY, &p.width, &p.height);
    if (AnyNull(dst, dstRegion, src, srcRegion) || KXIncompatiblePixelFormat(dst, src)) return false;
    if (status == 5) return false;
    return ClipToImages(dst, src, p.dstX, p.dstY, p.srcX, p.srcY, p.width, p.height);
}

}  // namespace

void KXRegion::SetFullSize(int width, int height)
{
    fullWidth = width;
    fullHeight = height;
    lastX = width - 1;
    lastY = height - 1;
    pixelWidth = (float)(1.0L / width);
    pixelHeight = (float)(1.0L / height);
    UpdateWindow();
}

void KXRegion::SetRect(float nx0, float ny0, float nx1, float ny1)
{
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    isPartial = !(nx0 == 0.0f && ny0 == 0.0f && nx1 == 1.0f && ny1 == 1.0f);
    hasWindow = (unsigned char)isPartial;
    UpdateWindow();
}

void KXRegion::UpdateWindow()
{
    if (hasWindow) {
        windowX = RoundHalfAway((LD)x0 * fullWidth);
        windowY = RoundHalfAway((LD)y0 * fullHeight);
        windowWidth = KXTruncInt32L(((LD)x1 - x0) * fullWidth + 0.5L);
        windowHeight = KXTruncInt32L(((LD)y1 - y0) * fullHeight + 0.5L);
        windowLastX = windowWidth + windowX - 1;
        windowLastY = windowHeight + windowY - 1;
    } else {
        windowX = windowY = 0;
        windowWidth = fullWidth;
        windowHeight = fullHeight;
        windowLastX = fullWidth - 1;
        windowLastY = fullHeight - 1;
    }
    unitScale = 1.0f;
    aspect = (float)fullHeight / (float)fullWidth;
    lastXf = (float)(fullWidth - 1);
}

KXRegionRect KXRegion::DataRect() const
{
    const int x = hasWindow ? windowX : 0, y = hasWindow ? windowY : 0;
    const int w = hasWindow ? windowWidth : fullWidth, h = hasWindow ? windowHeight : fullHeight;
    const float fw = w > 0 ? (float)w : kMinExtent, fh = h > 0 ? (float)h : kMinExtent;
    return {(float)x, (float)y, (float)((LD)x + fw), (float)((LD)y + fh)};
}

void KXRegion::ToLocal(KXRegionRect& r) const
{
    r = {(float)((LD)r.x0 - originX), (float)((LD)r.y0 - originY), (float)((LD)r.x1 - originX),
         (float)((LD)r.y1 - originY)};
    if (r.x0 < 0 || r.y0 < 0) r = {0, 0, kMinExtent, kMinExtent};
    const LD w = (LD)r.x1 - r.x0, h = (LD)r.y1 - r.y0;
    if (w > fullWidth) r.x1 = (float)((LD)r.x1 - KXTruncInt32L(w - fullWidth));
    if (h > fullHeight) r.y1 = (float)((LD)r.y1 - KXTruncInt32L(h - fullHeight));
}

int KXRegionOverlap(const KXRegion* dstRegion, const KXRegion* srcRegion, int* dstX, int* dstY, int* srcX, int* srcY,
                    int* width, int* height)
{
    if (!dstRegion || !srcRegion) {
        // No regions, no overlap: an empty rectangle at the origin rather than unset outputs.
        *dstX = *dstY = *srcX = *srcY = *width = *height = 0;
        return 0;
    }
    const KXRegionRect a = dstRegion->DataRect(), b = srcRegion->DataRect();
    KXRegionRect r = {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
                      a.y1 < b.y1 ? a.y1 : b.y1};
    if ((LD)r.x1 - r.x0 <= 0) r.x1 = (float)((LD)r.x0 + kMinExtent);
    if ((LD)r.y1 - r.y0 <= 0) r.y1 = (float)((LD)r.y0 + kMinExtent);
    if (r.x1 <= r.x0 && r.y1 <= r.y0) r = {0, 0, kMinExtent, kMinExtent};

    int dx = KXTruncInt32L((LD)r.x0 - dstRegion->originX);
    int dy = KXTruncInt32L((LD)r.y0 - dstRegion->originY);
    const int ex = KXTruncInt32L(dx + ((LD)r.x1 - r.x0) - dstRegion->fullWidth);
    if (ex >= 1) r.x1 = (float)((LD)r.x1 - ex);
    const int ey = KXTruncInt32L(dy + ((LD)r.y1 - r.y0) - dstRegion->fullHeight);
    if (ey >= 1) r.y1 = (float)((LD)r.y1 - ey);

    // A destination position before the image's start: skip that part of the source. Each
    // axis on its own, so that a positive offset on the other axis stays where it is.
    if (dx < 0) {
        r.x0 = (float)((LD)r.x0 - dx);
        dx = 0;
    }
    if (dy < 0) {
        r.y0 = (float)((LD)r.y0 - dy);
        dy = 0;
    }
    srcRegion->ToLocal(r);

    auto finalClip = [](float& lo, float& hi, int d, int full) {
        LD n = (LD)hi - lo;
        if (d + n > full) n -= KXTruncInt32L(d + n - full);
        if (n <= 0) n = kMinExtent;
        hi = (float)((LD)lo + n);
    };
    finalClip(r.x0, r.x1, dx, dstRegion->fullWidth);
    finalClip(r.y0, r.y1, dy, dstRegion->fullHeight);
    if (!((LD)r.x1 - r.x0 > 0) || !((LD)r.y1 - r.y0 > 0)) return 5;

    *srcX = KXTruncInt32L(r.x0);
    *srcY = KXTruncInt32L(r.y0);
    *width = KXTruncInt32L((LD)r.x1 - r.x0);
    *height = KXTruncInt32L((LD)r.y1 - r.y0);
    *dstX = dx;
    *dstY = dy;
    return 0;
}

int KXRegionPaste(KXImage* dst, const KXRegion* dstRegion, const KXImage* src, const KXRegion* srcRegion)
{
    Placement p;
    if (Place(dst, dstRegion, src, srcRegion, p))
        dst->PasteRegionWithAlpha(p.dstX, p.dstY, src, p.srcX, p.srcY, p.srcX + p.width - 1, p.srcY + p.height - 1);
    return 0;
}

int KXRegionCopy(KXImage* dst, const KXRegion* dstRegion, const KXImage* src, const KXRegion* srcRegion)
{
    Placement p;
    if (Place(dst, dstRegion, src, srcRegion, p))
        KXImage::CopyRegion(dst, p.dstX, p.dstY, src, p.srcX, p.srcY, p.width, p.height);
    return 0;
}
