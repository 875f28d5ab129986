// The band-pass pyramid and the multiresolution blend of two of them.
#include <memory>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/dissolve/kxpyramid.h"
#include "imagelib/dissolve/kxpyramidlevels.h"

namespace {

bool IsIntegerImage(const KXImage* image)
{
    return image && (image->pixelType == kKXPixelU8 || image->pixelType == kKXPixelU16);
}

// levels[fine] := the upsampling of levels[fine + 1], then combined with the fine level.
KXImagePtr UpsampledNext(KXImage** levels, int fine)
{
    KXImagePtr tmp = KXNewWorkImage(levels[fine]->width, levels[fine]->height, 1, kKXPixelFloat);
    KXUpsampleBilinear(tmp.get(), levels[fine + 1]);
    return tmp;
}

}  // namespace

LaplacePyramid::LaplacePyramid(int w, int h)
    : levels(KXNewPyramidLevels(KXPyramidLevelCount(w, h), w, h, true)),
      count(KXPyramidLevelCount(w, h)),
      width(w),
      height(h)
{
}

LaplacePyramid::~LaplacePyramid() { KXDeletePyramidLevels(levels, count); }

void LaplacePyramid::Build(const KXImage* image, int channel)
{
    if (!IsIntegerImage(image) || !KXPyramidChannelFits(image, channel, width, height)) {
        KXPyramidRefused();
        return;
    }
    KXLoadPyramidChannel(levels[0], image, channel);
    KXPyramidGaussPass(levels, count);
    // Finest first: level i + 1 must still be Gaussian when it is upsampled for level i.
    for (int i = 0; i + 1 < count; ++i) levels[i]->Subtract(UpsampledNext(levels, i).get());
}

void LaplacePyramid::Collapse(KXImage* image, int channel)
{
    if (!IsIntegerImage(image)) return;
    if (!KXPyramidChannelFits(image, channel, width, height)) {
        KXPyramidRefused();
        return;
    }
    for (int k = count - 1; k >= 1; --k) KXAddFloatImage(levels[k - 1], UpsampledNext(levels, k - 1).get());
    KXStorePyramidChannel(levels[0], image, channel);
}

void KXBlendLaplacePyramids(KXImage* out, int channel, const LaplacePyramid* a, const LaplacePyramid* b,
                            const GaussStepOneDPyramid* steps, float t)
{
    if (!IsIntegerImage(out)) return;
    if (!a || !b || !steps || !KXPyramidChannelFits(out, channel, a->width, a->height) || b->width != a->width ||
        b->height != a->height || steps->count < a->count) {
        KXPyramidRefused();
        return;
    }
    std::unique_ptr<LaplacePyramid> r(QN_NEW LaplacePyramid(out->width, out->height));
    const float zero = 0.0f;
    r->levels[r->count - 1]->FillPixel(&zero);
    for (int k = r->count - 1; k >= 0; --k) {
        const KXImage* ak = a->levels[k];
        KXImagePtr mix = KXNewWorkImage(ak->width, ak->height, 1, kKXPixelFloat);
        KXLerpFloatImages(mix.get(), ak, b->levels[k], steps->Lookup(k, t));
        KXAddFloatImage(r->levels[k], mix.get());
        if (k > 0) KXUpsampleBilinear(r->levels[k - 1], r->levels[k]);
    }
    KXStorePyramidChannel(r->levels[0], out, channel);
}
