#pragma once
// The grid walks of the forward warp. A walk draws one band of grid rows: it goes through the
// band's part of the source grid line by line (grid rows, or grid columns when
// WarpParams.traversal is not 1), has each line displaced into the target, cuts every cell
// between two lines into the triangles (c, r), (c2, r), (c, r2) and (c2, r2), (c2, r), (c, r2) and
// hands each to a triangle kernel. Progress goes to a child of `progress` at the head of every
// line whose own coordinate is a multiple of 10, and that child is asked again, at the fraction it
// last reported, whenever the kernels have written about kWarpPixelsPerPoll pixels since
// (kxwarpbandwrites.h), however large the triangles. A KXErr (an abort from the progress chain)
// leaves the walk with its value, and what was drawn stays drawn.
//
// Two walks exist:
// - the textured walk (mip-map, bilinear and nearest kernels): the next line and the far side of
//   a cell are clamped to the source box; the corners carry the source position (normalised,
//   with the point's level of detail, on the mip-map path; in source pixels with 0 otherwise);
// - the vertex-colour walk (grid step 1): the next line is one step away, unclamped; the corners
//   carry the colours of their source pixels, and on the walk by rows a triangle is drawn only
//   where a given mask is non-zero at its three grid points.
//
// Both take the pass's parameters and one band record (WarpBand): the band's grid rows, the
// pass's scan, the band's progress, its line scratch and how it writes the shared target (row
// locks and marks, kxwarpbandwrites.h).
#include <cstdint>

#include "imagelib/forward/kxwarpbandwrites.h"
#include "imagelib/forward/kxwarpgrid.h"
#include "imagelib/forward/kxwarptri.h"
#include "imagelib/forward/kxwarptrivertex.h"

class QNIdleAndProgressClass;
struct WarpParams;

// The scan of one pass, which the band driver works out from the parameters (WarpScanOf): the
// source box, all edges inclusive, and the order in which grid lines and points are visited.
struct WarpScan {
    int32_t xStart = 0;  // first grid point of a grid row
    int32_t xEnd = 0;    // grid points are visited while before xEnd
    int32_t xStep = 1;
    int32_t yStart = 0;  // grid line k lies at yStart + k yStep
    int32_t yStep = 1;
    int32_t boxLeft = 0;
    int32_t boxTop = 0;
    int32_t boxRight = 0;
    int32_t boxBottom = 0;
};

// One band of a pass: its grid rows (first, first + yStep, ... while before end; on the walk by
// columns, the points of each column), the pass's scan, where its progress goes, its line scratch
// (positions of the current (A) and next (B) line, colours for the vertex walk and levels of
// detail for the mip-map path, each indexed by the source coordinate along a line) and its writes:
// the table of row locks and the pixel marks (null: no locking, no marks).
struct WarpBand {
    int first = 0;
    int end = 0;
    WarpScan scan;
    QNIdleAndProgressClass* progress = nullptr;
    WarpPosition* positionsA = nullptr;
    WarpPosition* positionsB = nullptr;
    float (*coloursA)[4] = nullptr;
    float (*coloursB)[4] = nullptr;
    float* lodsA = nullptr;
    float* lodsB = nullptr;
    WarpBandWrites writes;
};

// A walk, and the argument types of every walk for the tables.
typedef void WarpGridFunction(const WarpParams* params, const WarpBand* band);
typedef WarpGridFunction WarpGridVertexFunction;
#define KX_WARP_GRID_ARGS const WarpParams*, const WarpBand*

namespace kxforward {

// The textured walk with its kernel; kMip: the mip-map path (normalised positions and levels of
// detail).
template <WarpTriFunction* Kernel, bool kMip>
void WarpGridTextured(const WarpParams* params, const WarpBand* band);

// The vertex-colour walk over a source of component type S with its kernel.
template <class S, WarpTriVertexFunction* Kernel>
void WarpGridVertex(const WarpParams* params, const WarpBand* band);

}  // namespace kxforward

// The textured walks of the key without a variant dispatcher, X(Kind, ...) of the key table:
// WarpGrid<Kind>_U8toU8_Avg. The variant dispatchers instantiate the walks of the other keys.
#define KX_WARP_GRID_TEXTURED_OF(Kind, SName, DName, R) \
    kxforward::WarpGridTextured<&WarpTri##Kind##_##SName##to##DName##_##R, kxforward::kMipKind<kxraster::Kind>>
#define KX_WARP_GRID_TEXTURED_DECLARE(Kind, SName, S, DName, D, R)                           \
    extern template void KX_WARP_GRID_TEXTURED_OF(Kind, SName, DName, R)(KX_WARP_GRID_ARGS); \
    inline constexpr WarpGridFunction& WarpGrid##Kind##_##SName##to##DName##_##R =           \
        KX_WARP_GRID_TEXTURED_OF(Kind, SName, DName, R);
#define KX_WARP_GRID_TEXTURED_INSTANCE(Kind, SName, S, DName, D, R) \
    template void KX_WARP_GRID_TEXTURED_OF(Kind, SName, DName, R)(KX_WARP_GRID_ARGS);

// The vertex-colour walks of every key, WarpGridVertexN_<S>to<D>_<Rule> and the B name beside it.
// N and B call the N and B kernels, which are one kernel, so each B walk is its N walk.
#define KX_WARP_GRID_VERTEX_OF(SName, S, DName, R) \
    kxforward::WarpGridVertex<S, &WarpTriVertexN_##SName##to##DName##_##R>
#define KX_WARP_GRID_VERTEX_DECLARE(A, SName, S, DName, D, R)                           \
    extern template void KX_WARP_GRID_VERTEX_OF(SName, S, DName, R)(KX_WARP_GRID_ARGS); \
    inline constexpr WarpGridVertexFunction& WarpGridVertexN_##SName##to##DName##_##R = \
        KX_WARP_GRID_VERTEX_OF(SName, S, DName, R);                                     \
    inline constexpr WarpGridVertexFunction& WarpGridVertexB_##SName##to##DName##_##R = \
        kxforward::WarpGridVertex<S, &WarpTriVertexB_##SName##to##DName##_##R>;
#define KX_WARP_GRID_VERTEX_INSTANCE(A, SName, S, DName, D, R) \
    template void KX_WARP_GRID_VERTEX_OF(SName, S, DName, R)(KX_WARP_GRID_ARGS);

namespace kxforward {
// Whether a kernel family reads the mip-map (its walk then carries normalised positions and
// levels of detail).
template <template <class, int> class Sampling>
inline constexpr bool kMipKind = false;
template <>
inline constexpr bool kMipKind<kxraster::Mip> = true;
}  // namespace kxforward

KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_DECLARE, Mip)
KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_DECLARE, Nearest)
KX_WARP_UNDISPATCHED_KEYS(KX_WARP_GRID_TEXTURED_DECLARE, Bilinear)
KX_WARP_KEYS(KX_WARP_GRID_VERTEX_DECLARE, )
