/*
 * Checks the four images, then runs the shared passes with the saturated-mask rule and copies the
 * finished map to the caller.
 */
#include <cstdint>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/flow/kxvoronoi_passes.h"

void KXVoronoiSeedMap(KXImage* seedMap, const KXImage* mask, KXImage* passScratch, KXImage* resultScratch)
{
    // Every image must describe the mask's size: the passes index all of them by its pixels.
    if (!mask || !mask->data || mask->channels != 1 || !KXVoronoiSizeSupported(mask->width, mask->height) ||
        !KXIsSeedMapOfSize(seedMap, mask->width, mask->height) ||
        !KXIsSeedMapOfSize(passScratch, mask->width, mask->height) ||
        !KXIsSeedMapOfSize(resultScratch, mask->width, mask->height))
        return;
    bool known = KXWithPixelType(mask->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXVoronoiBuildSeedMap<T, KXSaturatedMaskRule>(mask, passScratch, resultScratch);
    });
    // The map is built in resultScratch and copied last, so a mask of unknown pixel type leaves
    // seedMap untouched.
    if (known) KXCopyImage(seedMap, resultScratch);
}
