// The routing table of the mesh warp, its lookup and the check of the context against its images.
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshdispatch.h"
#include "imagelib/mesh/kxmeshloop.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

// Maps a C++ element type to the code images carry in pixelType, so a row's codes and its kernel's
// S and D come from the same macro arguments.
template <class T>
constexpr int kPixelTypeOf = -1;
template <>
constexpr int kPixelTypeOf<float> = kKXPixelFloat;
template <>
constexpr int kPixelTypeOf<uint16_t> = kKXPixelU16;
template <>
constexpr int kPixelTypeOf<uint8_t> = kKXPixelU8;

// The corners a family's kernels take.
template <MeshWarpSampling M>
using CornersOf = typename std::conditional<M == kMeshWarpMip, kxmesh::MipCorners, kxmesh::SourcePixelCorners>::type;

// The mesh loop made for one kernel.
template <class Corners, MeshWarpTriKernel K>
void RunMesh(const MeshWarpContext* context, float amount)
{
    // K is a template argument, so each kernel gets its own loop instance, and all instances share
    // the signature that Route::run stores.
    MeshWarpMeshLoop<Corners>(context, amount, K);
}

// The first five fields are the lookup key; kernel and run are the same kernel, bare and wrapped
// in its mesh loop.
struct Route {
    MeshWarpSampling sampling;
    MeshWarpRule rule;
    int sourceType;
    int targetType;
    int channels;
    MeshWarpTriKernel kernel;
    void (*run)(const MeshWarpContext*, float);
};

// Sm and Wr go unused because the named kernel already fixes them. For example, (Mip, Accum, U16
// to F32, 3) yields the key kMeshWarpMip, kMeshWarpAccum, kKXPixelU16, kKXPixelFloat, 3, the
// kernel MeshWarpTriMipAccum_U16toF32_3ch and a loop over MipCorners.
#define KX_MESH_WARP_ROUTE(M, R, Sm, Wr, SN, S, DN, D, N) \
    {kMeshWarp##M,                                        \
     kMeshWarp##R,                                        \
     kPixelTypeOf<S>,                                     \
     kPixelTypeOf<D>,                                     \
     N,                                                   \
     &KX_MESH_WARP_NAME(M, R, SN, DN, N),                 \
     &RunMesh<CornersOf<kMeshWarp##M>, &KX_MESH_WARP_NAME(M, R, SN, DN, N)>},

// 6 families times 9 type pairs times 4 channel counts give 216 rows with distinct keys, so the
// first match in Find is the only one.
const Route kRoutes[] = {KX_MESH_WARP_FAMILIES(KX_MESH_WARP_ROUTE)};

const Route* Find(MeshWarpSampling sampling, MeshWarpRule rule, int sourceType, int targetType, int channels)
{
    for (const Route& r : kRoutes)
        if (r.sampling == sampling && r.rule == rule && r.sourceType == sourceType && r.targetType == targetType &&
            r.channels == channels)
            return &r;
    return nullptr;
}

bool HasSize(const KXImage* image, int width, int height)
{
    return image && image->data && image->width == width && image->height == height;
}

// At least the given size is enough here, unlike HasSize: a count image may be larger than the
// target.
bool Covers(const KXImage* image, int width, int height)
{
    return image && image->data && image->width >= width && image->height >= height && image->bytesPerPixel >= 1;
}

// The pyramid and level-of-detail image the mip-mapped kernels and corners read.
bool MipInputsAgree(const MeshWarpContext& c, const Route& r)
{
    const KXMipMap* m = c.mipMap;
    if (!m || m->levelCount < 1 || !m->levels) return false;
    // Mip kernels are compiled for one source type and channel count, so every level has to match
    // the route, not just the first.
    for (int i = 0; i < m->levelCount; ++i) {
        const KXImage* level = m->levels[i];
        if (!level || !level->data || level->width < 1 || level->height < 1) return false;
        if (level->pixelType != r.sourceType || level->channels != r.channels) return false;
    }
    const KXImage* lod = c.lodImage;
    // The size must be exact because MipCorners reads a float at every source pixel, the last
    // column and row included.
    return HasSize(lod, c.sourceWidth, c.sourceHeight) && lod->pixelType == kKXPixelFloat;
}

// The mesh loop takes its bounds from the context's numbers but reads through the images; a
// sourceWidth of 640 over an image 320 wide would run past its rows.
bool Agrees(const MeshWarpContext& c, const Route& r)
{
    const KXImage *s = c.source, *t = c.target, *f = c.vectorField;
    if (!HasSize(s, c.sourceWidth, c.sourceHeight) || !HasSize(t, c.targetWidth, c.targetHeight) ||
        !HasSize(f, c.fieldWidth, c.fieldHeight))
        return false;
    // Matters when the caller named the types explicitly: Find then matched those codes, not the
    // images' own.
    if (s->pixelType != r.sourceType || t->pixelType != r.targetType) return false;
    if (s->channels != r.channels || t->channels != r.channels) return false;
    if (f->pixelType != kKXPixelFloat || f->channels != 2) return false;
    // Plain routes pass with a null count image.
    if (r.rule == kMeshWarpAccum && !Covers(c.countImage, c.targetWidth, c.targetHeight)) return false;
    if (r.sampling == kMeshWarpMip && !MipInputsAgree(c, r)) return false;
    return true;
}

}  // namespace

// Looks only at the key and checks no image; null means no such kernel exists.
MeshWarpTriKernel MeshWarpFindKernel(MeshWarpSampling sampling, MeshWarpRule rule, int sourceType, int targetType,
                                     int channels)
{
    const Route* r = Find(sampling, rule, sourceType, targetType, channels);
    return r ? r->kernel : nullptr;
}

bool MeshWarpRoute(const MeshWarpContext* context, float amount, MeshWarpSampling sampling, MeshWarpRule rule,
                   int sourceType, int targetType)
{
    // These two are read below to build the key, before Agrees can check them.
    if (!context || !context->source || !context->target) return false;
    const int s = sourceType == kMeshWarpTypeOfImage ? context->source->pixelType : sourceType;
    const int t = targetType == kMeshWarpTypeOfImage ? context->target->pixelType : targetType;
    const Route* r = Find(sampling, rule, s, t, context->source->channels);
    // On false nothing has been drawn. True means the loop ran, even if the grid was invalid and
    // it drew no triangle.
    if (!r || !Agrees(*context, *r)) return false;
    r->run(context, amount);
    return true;
}
