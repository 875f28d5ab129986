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

// Upsamplings of coarser levels, to be combined with the finer one, made one after another in
// one work buffer the size of level 0 (so no level faults in fresh pages).
class Upsamplings {
public:
    explicit Upsamplings(KXImage** levels)
        : levels(levels),
          work((std::size_t)levels[0]->width * (std::size_t)levels[0]->height),
          image(work.get(), levels[0]->width, levels[0]->height, 1, kKXPixelFloat, 0)
    {
    }
    // levels[fine]'s size := the upsampling of levels[fine + 1]; valid until the next call.
    KXImage* Next(int fine)
    {
        image.SetData(work.get(), levels[fine]->width, levels[fine]->height,
                      (ptrdiff_t)levels[fine]->width * (ptrdiff_t)sizeof(float), 1, kKXPixelFloat, 0);
        KXUpsampleBilinear(&image, levels[fine + 1]);
        return &image;
    }

private:
    KXImage** levels;
    KXScratch<float> work;
    KXImage image;
};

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
    if (count < 2) return;
    Upsamplings up(levels);
    for (int i = 0; i + 1 < count; ++i) levels[i]->Subtract(up.Next(i));
}

void LaplacePyramid::Collapse(KXImage* image, int channel)
{
    if (!IsIntegerImage(image)) return;
    if (!KXPyramidChannelFits(image, channel, width, height)) {
        KXPyramidRefused();
        return;
    }
    if (count > 1) {
        Upsamplings up(levels);
        for (int k = count - 1; k >= 1; --k) KXAddFloatImage(levels[k - 1], up.Next(k - 1));
    }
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
