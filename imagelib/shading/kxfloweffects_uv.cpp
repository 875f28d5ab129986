// The uv texture map effect: a texture, or a cropped part of it, looked up through a uv image,
// with a set-up view that shows the crop rectangle over the whole texture.
#include <algorithm>
#include <cstdlib>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/kxdraw.h"
#include "imagelib/projective/kxplotblend.h"
#include "imagelib/shading/kxfloweffects.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"

namespace
{

bool Present(const KXImage* image) { return image && image->data && image->width > 0 && image->height > 0; }

bool WorkingType(int pixelType)
{
    return pixelType == kKXPixelU8 || pixelType == kKXPixelU16 || pixelType == kKXPixelFloat;
}

struct Crop {
    float x0, x1, y0, y1;
};

struct MapArgs {
    KXImage* dst;
    KXImage* uv;  // null in mode 2
    KXImage* texture;
    int mode;
    unsigned char useMipMap;
    float blend;
    int flip;
    Crop crop;
    float scaleU, scaleV, mirrorU, mirrorV, offsetU, offsetV, tearThreshold;
};

// The uv image the lookup reads, as 4-channel float of dst's size: the identity in mode 2, else
// the caller's, centred into dst's size when it has another. The centred copy keeps the uv
// image's pixel type: a copy into dst's type would not rescale the coordinates. The lookups
// rewrite their uv image, so the caller's is never handed to them.
KXImagePtr LookupUV(const MapArgs& a)
{
    KXImage* dst = a.dst;
    KXImagePtr U;
    const KXImage* uv = a.uv;
    if (a.mode == 2) {
        U = KXNewWorkImage(dst->width, dst->height, 4, dst->pixelType);
        U->FillRGBA(0, 0, 0, 1);
        KXThrowIfError(U->FillIdentityUV());
        uv = U.get();
    } else if (KXIncompatibleSize(dst, uv)) {
        U = KXNewWorkImage(dst->width, dst->height, 4, uv->pixelType);
        KXImage::Clear(U.get());  // no coverage where the uv image does not reach
        KXCopyImage(U.get(), uv);
        uv = U.get();
    }
    if (uv->pixelType != kKXPixelFloat) {
        KXImagePtr F = KXNewWorkImage(uv->width, uv->height, 4, kKXPixelFloat);
        KXThrowIfError(F->ConvertUVToFloat(uv));
        return F;
    }
    return U ? std::move(U) : KXNewWorkCopy(uv);
}

void Map(const MapArgs& a)
{
    KXImage* dst = a.dst;
    const KXPlotFunc plot = KXPlotBlendFor(dst);
    dst->FillRGBA(0, 0, 0, 0);
    KXImagePtr U = LookupUV(a);

    const Crop& c = a.crop;
    const float dw = (float)dst->width, dh = (float)dst->height;
    KXImagePtr cropped;
    KXImage* T = a.texture;
    if (a.mode != 2 && !(c.x0 == 0.0f && c.x1 == dw && c.y0 == 0.0f && c.y1 == dh)) {
        const int tw = a.texture->width, th = a.texture->height;
        const float sx = (float)tw / dw, sy = (float)th / dh;
        const int cx0 = KXClampToInt(c.x0 * sx + 0.5f, 0, tw - 1), cx1 = KXClampToInt(c.x1 * sx + 0.5f, 0, tw - 1);
        const int cy0 = KXClampToInt(c.y0 * sy + 0.5f, 0, th - 1), cy1 = KXClampToInt(c.y1 * sy + 0.5f, 0, th - 1);
        const int cw = std::abs(cx0 - cx1) + 1, ch = std::abs(cy0 - cy1) + 1;
        if (cw < 2 || ch < 2) return;  // too small a crop shows nothing
        cropped = KXNewWorkImage(cw, ch, 4, a.texture->pixelType);
        KXImage::CopyRegion(cropped.get(), 0, 0, a.texture, std::min(cx0, cx1), std::min(cy0, cy1), cw, ch);
        T = cropped.get();
    }
    T->PremultiplyAlpha();

    switch (a.mode) {
    case 1:
        KXUVMapAniso(dst, U.get(), T, a.tearThreshold, 0, 1, a.offsetU, a.offsetV, a.flip == 1 || a.flip == 3,
                     a.flip == 2 || a.flip == 3, a.scaleU, a.scaleV, a.mirrorU == 1.0f, a.mirrorV == 1.0f, a.useMipMap,
                     a.blend, nullptr);
        break;
    case 2: {
        KXUVMap(dst, U.get(), T, 1);
        const float lines[4][4] = {
            {c.x1, c.y0, c.x0, c.y0}, {c.x0, c.y0, c.x0, c.y1}, {c.x0, c.y1, c.x1, c.y1}, {c.x1, c.y1, c.x1, c.y0}};
        for (const auto& l : lines) KXDrawThickLine(dst, l[0], l[1], l[2], l[3], 1.0f, 0, 255, 255, plot, dst);
        break;
    }
    case 3:
        KXUVMapAniso(dst, U.get(), T, a.tearThreshold, 1, 1, 0.0f, 0.0f, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0.0f, nullptr);
        break;
    default:
        break;
    }
}

}  // namespace

int KXUVTextureMap(KXImage* dst, KXImage* uv, KXImage* texture, int mode, unsigned char useMipMap, float blend,
                   int flip, float cropX0, float cropX1, float cropY0, float cropY1, float scaleU, float scaleV,
                   float mirrorU, float mirrorV, float offsetU, float offsetV, float tearThreshold,
                   QNIdleAndProgressClass*)
{
    // Images are copied by whole pixels of four channels; the uv image is read outside mode 2.
    if (!Present(dst) || dst->channels != 4 || !WorkingType(dst->pixelType)) return kKXErrInput;
    if (!Present(texture) || texture->channels != 4) return kKXErrInput;
    if (mode != 2 && (!Present(uv) || uv->channels != 4 || !WorkingType(uv->pixelType))) return kKXErrInput;
    try {
        const MapArgs a{dst,          mode == 2 ? nullptr : uv,
                        texture,      mode,
                        useMipMap,    blend,
                        flip,         {cropX0, cropX1, cropY0, cropY1},
                        scaleU,       scaleV,
                        mirrorU,      mirrorV,
                        offsetU,      offsetV,
                        tearThreshold};
        Map(a);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int QNUVTextureMap(QNImage* dst, QNImage* uv, QNImage* texture, int mode, unsigned char useMipMap, float blend,
                   int flip, float cropX0, float cropX1, float cropY0, float cropY1, float scaleU, float scaleV,
                   float mirrorU, float mirrorV, float offsetU, float offsetV, float tearThreshold,
                   QNIdleAndProgressClass* progress)
{
    return KXUVTextureMap(QNImage::ImageOf(dst), QNImage::ImageOf(uv), QNImage::ImageOf(texture), mode, useMipMap,
                          blend, flip, cropX0, cropX1, cropY0, cropY1, scaleU, scaleV, mirrorU, mirrorV, offsetU,
                          offsetV, tearThreshold, progress);
}
