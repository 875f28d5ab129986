// The dispatchers of the mip-mapped path: each fixes the sampling, the write rule and the pixel
// types its name states, and leaves the rest to the context's images. The context's pyramid and
// level-of-detail image feed the corners and the kernels.
#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"

namespace {

// Entry points for mesh warping from the mip-map pyramid, all ending in MeshWarpRoute through one
// local helper. MeshWarpDispatchMip chooses by the context's accumulate flag: plain writing goes
// on with both pixel types open, while the running mean is first sorted by source type, and for
// float sources by target type too. The other entries do not read the context and fix the rule
// whatever its flag says.
const int kOwn = kMeshWarpTypeOfImage;

void Mip(const MeshWarpContext* c, float amount, MeshWarpRule rule, int source, int target)
{
    MeshWarpRoute(c, amount, kMeshWarpMip, rule, source, target);
}

}  // namespace

void MeshWarpDispatchMip(const MeshWarpContext* c, float amount)
{
    // Both images are checked because their pixel types are read below, before the route can check
    // them.
    if (!c || !c->source || !c->target) return;
    // Plain writing needs no switch on type, since its entry lets the route take both types from
    // the images.
    if (c->accumulate == kMeshWarpNoAccum) {
        MeshWarpDispatchMipNoAccum(c, amount);
        return;
    }
    switch (c->source->pixelType) {
    case kKXPixelU16:
        MeshWarpDispatchMipAccum_U16(c, amount);
        break;
    case kKXPixelU8:
        MeshWarpDispatchMipAccum_U8(c, amount);
        break;
    case kKXPixelFloat:
        // A float source needs its target type tested, because the F32toF32 entry states a float
        // target and would be refused for U16 or U8. Those two go straight to the helper with the
        // target's own type; any other target draws nothing.
        if (c->target->pixelType == kKXPixelFloat)
            MeshWarpDispatchMipAccum_F32toF32(c, amount);
        else if (c->target->pixelType == kKXPixelU16 || c->target->pixelType == kKXPixelU8)
            Mip(c, amount, kMeshWarpAccum, kKXPixelFloat, c->target->pixelType);
        break;
    // A source type outside the three above ends here without reaching the route.
    default:
        break;
    }
}

void MeshWarpDispatchMipNoAccum(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kOwn, kOwn);
}
void MeshWarpDispatchMipNoAccum_U16(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchMipNoAccum_U8(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kKXPixelU8, kOwn);
}
void MeshWarpDispatchMipNoAccum_F32toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kKXPixelFloat, kKXPixelFloat);
}
void MeshWarpDispatchMipNoAccum_U16toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kKXPixelU16, kKXPixelFloat);
}
void MeshWarpDispatchMipNoAccum_U8toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpNoAccum, kKXPixelU8, kKXPixelFloat);
}

// Leaves the target open, so a U16 source with a float target arrives here from
// MeshWarpDispatchMip, not at the U16toF32 entry.
void MeshWarpDispatchMipAccum_U16(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchMipAccum_U8(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpAccum, kKXPixelU8, kOwn);
}
void MeshWarpDispatchMipAccum_F32toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpAccum, kKXPixelFloat, kKXPixelFloat);
}
void MeshWarpDispatchMipAccum_U16toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpAccum, kKXPixelU16, kKXPixelFloat);
}
void MeshWarpDispatchMipAccum_U8toF32(const MeshWarpContext* c, float amount)
{
    Mip(c, amount, kMeshWarpAccum, kKXPixelU8, kKXPixelFloat);
}
