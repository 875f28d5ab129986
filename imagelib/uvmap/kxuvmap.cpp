// The uv lookup's entry: argument checks, the clear, the mip-map and level-of-detail image of a
// filtered lookup, the split into row bands and the clean-up.
#include "imagelib/uvmap/kxuvmap.h"

#include <cstdio>

#include "imagelib/core/qnmp.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

const char kUVMapArgumentMessage[] = "can't uv map image, input files not of correct types and sizes\n";

bool HasPixels(const KXImage* img) { return img->data && img->width > 0 && img->height > 0; }

bool ArgumentsUsable(const KXImage* dst, const KXImage* uv, const KXImage* texture)
{
    if (!dst || !uv || !texture) return false;
    if (uv->width != dst->width || uv->height != dst->height) return false;
    if (uv->channels != 4) return false;
    if (texture->pixelType != dst->pixelType) return false;
    if (dst->channels != 4 || texture->channels != 4) return false;
    // Every sample reads at least one texture pixel.
    return HasPixels(texture);
}

}  // namespace

void KXUVMap(KXImage* dst, KXImage* uv, KXImage* texture, int filterMode)
{
    if (!ArgumentsUsable(dst, uv, texture)) {
        std::fputs(kUVMapArgumentMessage, stderr);
        throw kKXErrInput;
    }
    int caught = 0;
    KXMipMap* mip = nullptr;
    KXImage* lod = nullptr;
    try {
        KXImage::Clear(dst);
        if (filterMode != 1) {
            // The pyramid shares the texture as its level 0 and only reads it.
            mip = QN_NEW KXMipMap(texture, 0, true, false);
            KXThrowIfError(mip->error);
            lod = QN_NEW KXImage(0, dst->width, dst->height, 1, kKXPixelFloat, 0);
            KXThrowIfError(lod->error);
            const float bias = filterMode == 2 ? 0.0f : 0.5f;
            const int t = uv->pixelType;
            if (t == kKXPixelU8 || t == kKXPixelU16 || t == kKXPixelFloat) UVMapLod(lod, mip, uv, texture, bias);
        }
        UVMapArgs args{dst, uv, texture, mip, lod};
        QNMP_Dispatch(QNMP_ThreadCount(dst->height), dst->height, UVMapSlice, &args);
    } catch (KXErr e) {
        caught = e;
    }
    delete mip;
    delete lod;
    KXThrowIfError(caught);
}
