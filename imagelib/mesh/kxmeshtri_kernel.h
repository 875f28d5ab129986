/*
 * Turns one triangle into pixels by joining a sampler, a writer and the raster scan converter,
 * with every choice between them made at compile time. The corners are checked first, then the
 * sampler is bound to its images and wrapped with the target in a step that the scan converter
 * drives. The macro at the end emits the instances that kxmeshtri.h declares extern.
 */
#pragma once
// The frame of every mesh-warp triangle kernel. Included only by the files that instantiate the
// named kernels.
#include <cmath>

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshtri.h"
#include "imagelib/raster/kxscanconvert.h"

namespace kxmesh {

template <template <class, int> class Sampling, template <class, class, int> class Writing, class S, class D, int N>
void MeshWarpTri(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source, KXImage* target,
                 KXImage* countImage, int lastColumn, int lastRow)
{
    using Sampler = Sampling<S, N>;
    using Writer = Writing<S, D, N>;
    // A corner that is not finite would make every edge and span of the triangle meaningless.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(corners[k].x) || !std::isfinite(corners[k].y)) return;

    // A null source gives last indices of -1 and a row step of 0 instead of being dereferenced.
    const kxraster::SampleSource from{mipMap, source, source ? source->lastColumn : -1, source ? source->lastRow : -1,
                                      source ? source->rowStep : 0};
    const Sampler sampler(from);
    kxraster::NoRowLocks locks;
    constexpr int A = Sampler::kAttributes;
    // countImage is dereferenced only in this branch, so kernels whose writer keeps no count
    // accept null for it.
    if constexpr (KeepsCount<Writer>::value) {
        kxraster::TexturedStep<Sampler, Writer, KXImage, KXImage> step(sampler, *target, *countImage);
        kxraster::ScanTriangle<A, kxraster::FrameClosingRow, ScanEdge>(corners, lastColumn, lastRow, locks, step);
    } else {
        const kxraster::NoCounter none;
        kxraster::TexturedStep<Sampler, Writer, KXImage, kxraster::NoCounter> step(sampler, *target, none);
        kxraster::ScanTriangle<A, kxraster::FrameClosingRow, ScanEdge>(corners, lastColumn, lastRow, locks, step);
    }
}

}  // namespace kxmesh

// The extern declarations suppress implicit instantiation, so a family whose table is not expanded
// with this macro in some source file leaves the routing table's references unresolved at link
// time.
#define KX_MESH_WARP_INSTANTIATE(M, R, Sm, Wr, SN, S, DN, D, N)                                                      \
    template void kxmesh::MeshWarpTri<Sm, Wr, S, D, N>(const WarpVertex*, const KXMipMap*, const KXImage*, KXImage*, \
                                                       KXImage*, int, int);
