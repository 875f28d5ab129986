#pragma once
// The triangle kernels of the mesh warp. Every kernel is one instance of the frame MeshWarpTri
// with a sample policy (raster Nearest, Bilinear or Mip over source type S and N channels) and a
// write rule (kxmeshwriters.h) into target type D. The frame is the raster scan converter without
// row locks: rejection, sorting, the row range, the edge table, spans (wider than 1e-08), the
// closing last row (wider than 1e-05), each image addressed through its own bottom-up flag.
// Triangles with a corner whose target position is not finite draw nothing.
//
// Named kernels MeshWarpTri<Sampling><Rule>_<S>to<D>_<N>ch are references to their instances,
// generated from the member tables below; the files kxmeshtri_*.cpp instantiate them.
#include <cstdint>

#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/mesh/kxmeshwriters.h"
#include "imagelib/raster/kxrastersamplers.h"

enum MeshWarpSampling : int {
    kMeshWarpNearest = 0,
    kMeshWarpBilinear = 1,
    kMeshWarpMip = 2,
};

enum MeshWarpRule : int {
    kMeshWarpNoAccum = 0,  // plain writing (four channels composite over)
    kMeshWarpAccum = 1,    // running mean with the count image
};

namespace kxmesh {

template <template <class, int> class Sampling, template <class, class, int> class Writing, class S, class D, int N>
void MeshWarpTri(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source, KXImage* target,
                 KXImage* countImage, int lastColumn, int lastRow);

}  // namespace kxmesh

// The members of one family: X(Sampling, Rule, SamplerPolicy, WriteRule, SName, S, DName, D, N)
// for every source type, target type and channel count.
#define KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, SN, S, DN, D) \
    X(M, R, Sm, Wr, SN, S, DN, D, 4)                         \
    X(M, R, Sm, Wr, SN, S, DN, D, 3)                         \
    X(M, R, Sm, Wr, SN, S, DN, D, 2)                         \
    X(M, R, Sm, Wr, SN, S, DN, D, 1)
#define KX_MESH_WARP_MEMBERS(X, M, R, Sm, Wr)                            \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, F32, float, F32, float)       \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, F32, float, U16, uint16_t)    \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, F32, float, U8, uint8_t)      \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U16, uint16_t, F32, float)    \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U16, uint16_t, U16, uint16_t) \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U16, uint16_t, U8, uint8_t)   \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U8, uint8_t, F32, float)      \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U8, uint8_t, U16, uint16_t)   \
    KX_MESH_WARP_CHANNELS(X, M, R, Sm, Wr, U8, uint8_t, U8, uint8_t)

// The families, one table each.
#define KX_MESH_WARP_NEAREST_NOACCUM(X) KX_MESH_WARP_MEMBERS(X, Nearest, NoAccum, kxraster::Nearest, kxmesh::PlainWrite)
#define KX_MESH_WARP_NEAREST_ACCUM(X) KX_MESH_WARP_MEMBERS(X, Nearest, Accum, kxraster::Nearest, kxmesh::RunningMean)
#define KX_MESH_WARP_BILINEAR_NOACCUM(X) \
    KX_MESH_WARP_MEMBERS(X, Bilinear, NoAccum, kxraster::Bilinear, kxmesh::PlainWrite)
#define KX_MESH_WARP_BILINEAR_ACCUM(X) \
    KX_MESH_WARP_MEMBERS(X, Bilinear, Accum, kxraster::Bilinear, kxmesh::RunningMean)
#define KX_MESH_WARP_MIP_NOACCUM(X) KX_MESH_WARP_MEMBERS(X, Mip, NoAccum, kxraster::Mip, kxmesh::PlainWrite)
#define KX_MESH_WARP_MIP_ACCUM(X) KX_MESH_WARP_MEMBERS(X, Mip, Accum, kxraster::Mip, kxmesh::RunningMean)
#define KX_MESH_WARP_FAMILIES(X)     \
    KX_MESH_WARP_NEAREST_NOACCUM(X)  \
    KX_MESH_WARP_NEAREST_ACCUM(X)    \
    KX_MESH_WARP_BILINEAR_NOACCUM(X) \
    KX_MESH_WARP_BILINEAR_ACCUM(X)   \
    KX_MESH_WARP_MIP_NOACCUM(X)      \
    KX_MESH_WARP_MIP_ACCUM(X)

#define KX_MESH_WARP_NAME(M, R, SN, DN, N) MeshWarpTri##M##R##_##SN##to##DN##_##N##ch

#define KX_MESH_WARP_DECLARE(M, R, Sm, Wr, SN, S, DN, D, N)                                                       \
    extern template void kxmesh::MeshWarpTri<Sm, Wr, S, D, N>(const WarpVertex*, const KXMipMap*, const KXImage*, \
                                                              KXImage*, KXImage*, int, int);                      \
    inline constexpr MeshWarpTriFunction& KX_MESH_WARP_NAME(M, R, SN, DN, N) = kxmesh::MeshWarpTri<Sm, Wr, S, D, N>;

KX_MESH_WARP_FAMILIES(KX_MESH_WARP_DECLARE)
