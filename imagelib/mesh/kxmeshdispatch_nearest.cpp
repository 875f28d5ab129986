// The dispatchers of the nearest-sample path: each fixes the sampling, the write rule and the
// pixel types its name states, and leaves the rest to the context's images.
#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"

namespace {

// Entry points for nearest-sample mesh warping, plus the top choice among the paths that sample
// the source itself. MeshWarpDispatchNearest tests the sampling flag, then the accumulate flag,
// then the pixel types, and passes control to the bilinear dispatcher or to an entry here. The
// entries here reach MeshWarpRoute through one local helper, with kOwn standing for a type taken
// from the context's image.
const int kOwn = kMeshWarpTypeOfImage;

void Nearest(const MeshWarpContext* c, float amount, MeshWarpRule rule, int source, int target)
{
    MeshWarpRoute(c, amount, kMeshWarpNearest, rule, source, target);
}

}  // namespace

void MeshWarpDispatchNearest(const MeshWarpContext* c, float amount)
{
    // The source and target types are read in the switch below, so null images must be stopped
    // before it.
    if (!c || !c->source || !c->target) return;
    // Tested before the accumulate flag: with both flags set, control goes to the bilinear
    // dispatcher, which reads accumulate itself and so still picks the running mean.
    if (c->sampling != kMeshWarpNearest) {
        MeshWarpDispatchBilinear(c, amount);
        return;
    }
    // The running mean takes both types from the images, so it skips the switch.
    if (c->accumulate != kMeshWarpNoAccum) {
        MeshWarpDispatchNearestAccum(c, amount);
        return;
    }
    switch (c->source->pixelType) {
    case kKXPixelU16:
        MeshWarpDispatchNearestNoAccum_U16(c, amount);
        break;
    case kKXPixelU8:
        MeshWarpDispatchNearestNoAccum_U8(c, amount);
        break;
    case kKXPixelFloat:
        // Float sources split by target: float has its own entry, U16 and U8 call the helper
        // directly with the target's type, and anything else draws nothing.
        if (c->target->pixelType == kKXPixelFloat)
            MeshWarpDispatchNearestNoAccum_F32toF32(c, amount);
        else if (c->target->pixelType == kKXPixelU16 || c->target->pixelType == kKXPixelU8)
            Nearest(c, amount, kMeshWarpNoAccum, kKXPixelFloat, c->target->pixelType);
        break;
    // Unlisted source types leave the target untouched.
    default:
        break;
    }
}

// An open target lets one entry serve each target type that has a kernel for U16 sources.
void MeshWarpDispatchNearestNoAccum_U16(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpNoAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchNearestNoAccum_U8(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpNoAccum, kKXPixelU8, kOwn);
}
void MeshWarpDispatchNearestNoAccum_F32toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpNoAccum, kKXPixelFloat, kKXPixelFloat);
}
void MeshWarpDispatchNearestNoAccum_U16toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpNoAccum, kKXPixelU16, kKXPixelFloat);
}
void MeshWarpDispatchNearestNoAccum_U8toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpNoAccum, kKXPixelU8, kKXPixelFloat);
}

// Does not read the sampling or accumulate flags, so a direct call gives nearest sampling with the
// running mean regardless of them.
void MeshWarpDispatchNearestAccum(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kOwn, kOwn);
}
void MeshWarpDispatchNearestAccum_U16(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchNearestAccum_U8(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kKXPixelU8, kOwn);
}
void MeshWarpDispatchNearestAccum_F32toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kKXPixelFloat, kKXPixelFloat);
}
void MeshWarpDispatchNearestAccum_U16toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kKXPixelU16, kKXPixelFloat);
}
void MeshWarpDispatchNearestAccum_U8toF32(const MeshWarpContext* c, float amount)
{
    Nearest(c, amount, kMeshWarpAccum, kKXPixelU8, kKXPixelFloat);
}
