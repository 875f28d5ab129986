// The anisotropic lookup's entry: argument checks, the clear, the preparation of the uv image,
// the tear mask, the mip-map and level-of-detail image, the row bands or the diagnostic view,
// and the clean-up.
#include "imagelib/uvmap/kxuvmap_aniso.h"

#include <cstdio>
#include <memory>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

const char kUVMapArgumentMessage[] = "can't uv map image, input files not of correct types and sizes\n";

bool ArgumentsUsable(const KXImage* dst, const KXImage* uv, const KXImage* texture, const KXImage* tearMask)
{
    if (!dst || !uv || !texture) return false;
    if (uv->width != dst->width || uv->height != dst->height) return false;
    if (uv->channels != 4 || uv->pixelType != kKXPixelFloat) return false;
    if (texture->pixelType != dst->pixelType) return false;
    if (dst->channels != 4 || texture->channels != 4) return false;
    // Every sample reads at least one texture pixel.
    if (!texture->data || texture->width <= 0 || texture->height <= 0) return false;
    // The caller's mask is read at every uv pixel, one byte each.
    if (tearMask && (!tearMask->data || tearMask->channels != 1 || tearMask->pixelType != kKXPixelU8 ||
                     tearMask->width != uv->width || tearMask->height != uv->height))
        return false;
    return true;
}

float InverseLast(int n) { return n > 1 ? 1.0f / (float)(n - 1) : 0.0f; }

// u and v (normalised), the tears and alpha, premultiplied by alpha.
void DiagnosticView(KXImage* dst, KXImage* uv, const KXImage* texture, KXImage* mask, float tearThreshold)
{
    CopyCHannelIntoCHannelScaled(dst, 0, uv, 0);
    CopyCHannelIntoCHannelScaled(dst, 1, uv, 1);
    UVMapToPixels(uv, texture);
    UVMapDetectTears(dst, mask, uv, texture, tearThreshold);
    CopyCHannelIntoCHannelScaled(dst, 2, mask, 0);
    CopyCHannelIntoCHannelScaled(dst, 3, uv, 3);
    dst->PremultiplyAlpha();
}

void Lookup(KXImage* dst, KXImage* uv, KXImage* texture, float tearThreshold, UVMapAnisoParams& params, bool useMipMap,
            float blur, KXImage* workMask, KXImage* tearMask)
{
    UVMapToPixels(uv, texture);
    const KXImage* mask = tearMask;
    if (!mask) {
        UVMapDetectTears(dst, workMask, uv, texture, tearThreshold);
        mask = workMask;
    }
    UVMapScale(uv, params.tilesU, params.tilesV);
    std::unique_ptr<KXMipMap> mip;
    KXImagePtr lod;
    if (useMipMap) {
        const int edgeU = UVMapAnisoEdgeMode(params.tilesU, params.mirrorU);
        const int edgeV = UVMapAnisoEdgeMode(params.tilesV, params.mirrorV);
        // The texture is shared as level 0 and only read.
        mip.reset(QN_NEW KXMipMap(texture, 0, true, edgeU, edgeV));
        KXThrowIfError(mip->error);
        lod.reset(QN_NEW KXImage(0, dst->width, dst->height, 1, kKXPixelFloat, 0));
        KXThrowIfError(lod->error);
        params.lodBias = 3.0f * blur - 2.0f;
        UVMapAnisoLodArgs lodArgs{lod.get(), mip.get(), uv, texture, mask, &params.lodBias};
        QNMP_Dispatch(QNMP_ThreadCount(lod->height), lod->height, UVMapAnisoLod, &lodArgs);
    }
    UVMapScale(uv, InverseLast(texture->width), InverseLast(texture->height));
    UVMapAnisoArgs args{dst, mask, uv, texture, mip.get(), lod.get(), &params};
    QNMP_Dispatch(QNMP_ThreadCount(dst->height), dst->height, UVMapAnisoSlice, &args);
}

}  // namespace

void KXUVMapAniso(KXImage* dst, KXImage* uv, KXImage* texture, float tearThreshold, unsigned char diagnosticView,
                  int32_t, float offsetU, float offsetV, unsigned char flipU, unsigned char flipV, float tilesU,
                  float tilesV, unsigned char mirrorU, unsigned char mirrorV, unsigned char useMipMap, float blur,
                  KXImage* tearMask)
{
    if (!ArgumentsUsable(dst, uv, texture, tearMask)) {
        std::fputs(kUVMapArgumentMessage, stderr);
        throw kKXErrInput;
    }
    try {
        KXImage::Clear(dst);
        KXImagePtr workMask = KXNewWorkImage(uv->width, uv->height, 1, kKXPixelU8);
        // Tear detection writes the mask only for 8-bit, 16-bit and float pictures; other types
        // read it as "no tears" rather than as whatever the allocation held.
        KXImage::Clear(workMask.get());
        if (diagnosticView) {
            DiagnosticView(dst, uv, texture, workMask.get(), tearThreshold);
            return;
        }
        UVMapAnisoParams params{tilesU, tilesV, offsetU, offsetV, flipU, flipV, mirrorU, mirrorV, 0.0f};
        Lookup(dst, uv, texture, tearThreshold, params, useMipMap != 0, blur, workMask.get(), tearMask);
    } catch (KXErr e) {
        // A quiet stop ends the call without an error, the destination as far as it got.
        KXThrowIfError(e);
    }
}
