// The dispatchers of the bilinear-sample path: each fixes the sampling, the write rule and the
// pixel types its name states, and leaves the rest to the context's images.
#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"

namespace {

// Entry points for bilinear mesh warping that draw nothing themselves: each hands the context and
// amount to one local helper, which adds the sampling and calls MeshWarpRoute with a write rule
// and two pixel types. A type passed as kOwn is read from the context's image, while a stated type
// has to match that image or the route refuses. Only MeshWarpDispatchBilinear looks inside the
// context here, to pick the write rule.
const int kOwn = kMeshWarpTypeOfImage;

// Drops the route's bool, so callers of these void entries cannot tell a refused context from a
// drawn one.
void Bilinear(const MeshWarpContext* c, float amount, MeshWarpRule rule, int source, int target)
{
    MeshWarpRoute(c, amount, kMeshWarpBilinear, rule, source, target);
}

}  // namespace

void MeshWarpDispatchBilinearNoAccum(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kOwn, kOwn);
}
// The target stays open, so a U8 target is accepted here as well as by the U16toU8 entry, which
// refuses other targets.
void MeshWarpDispatchBilinearNoAccum_U16(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchBilinearNoAccum_U16toU8(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kKXPixelU16, kKXPixelU8);
}
void MeshWarpDispatchBilinearNoAccum_U8toU16(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kKXPixelU8, kKXPixelU16);
}
void MeshWarpDispatchBilinearNoAccum_F32(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kKXPixelFloat, kOwn);
}
void MeshWarpDispatchBilinearNoAccum_F32toU16(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpNoAccum, kKXPixelFloat, kKXPixelU16);
}

void MeshWarpDispatchBilinear(const MeshWarpContext* c, float amount)
{
    // Needed because accumulate is read before the route makes its checks; the images are not
    // touched here.
    if (!c) return;
    // Any value other than kMeshWarpNoAccum selects the running mean.
    if (c->accumulate == kMeshWarpNoAccum)
        MeshWarpDispatchBilinearNoAccum(c, amount);
    else
        Bilinear(c, amount, kMeshWarpAccum, kOwn, kOwn);
}
void MeshWarpDispatchBilinearAccum_U16(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpAccum, kKXPixelU16, kOwn);
}
void MeshWarpDispatchBilinearAccum_U8(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpAccum, kKXPixelU8, kOwn);
}
void MeshWarpDispatchBilinearAccum_U8toF32(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpAccum, kKXPixelU8, kKXPixelFloat);
}
void MeshWarpDispatchBilinearAccum_F32toF32(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpAccum, kKXPixelFloat, kKXPixelFloat);
}
void MeshWarpDispatchBilinearAccum_U16toF32(const MeshWarpContext* c, float amount)
{
    Bilinear(c, amount, kMeshWarpAccum, kKXPixelU16, kKXPixelFloat);
}
