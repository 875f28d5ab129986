#pragma once
// The textured triangle kernels of the forward warp: one displaced triangle drawn into the
// target, each covered pixel sampled from the source (Nearest: the whole pixel at the position;
// Bilinear: a bilinear sample; Mip: a trilinear sample of the source's pyramid) and written by
// the Last rule (premultiplied over, counter set to 1) or the Avg rule (running mean with the
// counter). Every kernel takes the same eleven arguments and reads the share its family needs:
// the mip kernels the pyramid, the nearest kernels the source, the bilinear kernels the source
// with its last column, last row and signed row step. Each span is written under the lock of its
// target row when the band's writes (kxwarpbandwrites.h, null for none) have a table, and its
// pixels are marked with the band when they carry marks. Names carry the family, source type,
// target type and rule.
#include <cstddef>
#include <cstdint>

#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxscanedge.h"

class KXImage;
class KXImage2;
class KXMipMap;
struct WarpBandWrites;

namespace kxforward {
// The write rules: Last composites each triangle over the target, Avg keeps a running mean.
enum Rule { kLast, kAvg };
}  // namespace kxforward

typedef void WarpTriFunction(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source,
                             int sourceLastColumn, int sourceLastRow, ptrdiff_t sourceRowStep, KXImage2* target,
                             KXImage2* counter, int lastColumn, int lastRow, const WarpBandWrites* bandWrites);
typedef WarpTriFunction* WarpTriKernel;

namespace kxforward {

// Family Sampling (kxraster::Nearest, Bilinear or Mip) over source type S into target type D.
template <template <class, int> class Sampling, class S, class D, Rule R>
void WarpTri(const WarpVertex* corners, const KXMipMap* mipMap, const KXImage* source, int sourceLastColumn,
             int sourceLastRow, ptrdiff_t sourceRowStep, KXImage2* target, KXImage2* counter, int lastColumn,
             int lastRow, const WarpBandWrites* bandWrites);

}  // namespace kxforward

// The argument types of every textured kernel, written once for the tables below.
#define KX_WARP_TRI_ARGS                                                                                     \
    const WarpVertex*, const KXMipMap*, const KXImage*, int, int, ptrdiff_t, KXImage2*, KXImage2*, int, int, \
        const WarpBandWrites*

// The keys of the forward warp, X(A, SName, S, DName, D, Rule) for every source type, target
// type and rule, A handed through (a kernel family, or nothing). The 8-bit source and target
// under the Avg rule stands apart: it alone has no variant dispatcher (kxwarpdispatch.h).
#define KX_WARP_DISPATCH_KEYS(X, A)          \
    X(A, F32, float, F32, float, Last)       \
    X(A, F32, float, U16, uint16_t, Last)    \
    X(A, F32, float, U8, uint8_t, Last)      \
    X(A, F32, float, F32, float, Avg)        \
    X(A, F32, float, U16, uint16_t, Avg)     \
    X(A, F32, float, U8, uint8_t, Avg)       \
    X(A, U16, uint16_t, F32, float, Last)    \
    X(A, U16, uint16_t, U16, uint16_t, Last) \
    X(A, U16, uint16_t, U8, uint8_t, Last)   \
    X(A, U16, uint16_t, F32, float, Avg)     \
    X(A, U16, uint16_t, U16, uint16_t, Avg)  \
    X(A, U16, uint16_t, U8, uint8_t, Avg)    \
    X(A, U8, uint8_t, F32, float, Last)      \
    X(A, U8, uint8_t, U16, uint16_t, Last)   \
    X(A, U8, uint8_t, U8, uint8_t, Last)     \
    X(A, U8, uint8_t, F32, float, Avg)       \
    X(A, U8, uint8_t, U16, uint16_t, Avg)
#define KX_WARP_UNDISPATCHED_KEYS(X, A) X(A, U8, uint8_t, U8, uint8_t, Avg)
#define KX_WARP_KEYS(X, A)      \
    KX_WARP_DISPATCH_KEYS(X, A) \
    KX_WARP_UNDISPATCHED_KEYS(X, A)

// Named kernels WarpTri<Kind>_<S>to<D>_<Rule> are references to the instances of WarpTri, one
// table row each; kxwarptri_<kind>.cpp instantiate a family with KX_WARP_TRI_INSTANCE.
// Mip kernels: corners carry (u, v) normalised to the source's last column and row, and the
// level of detail with its bias. Nearest and Bilinear: the source position in source pixels.
#define KX_WARP_TRI_OF(Kind, S, D, R) kxforward::WarpTri<kxraster::Kind, S, D, kxforward::k##R>
#define KX_WARP_TRI_DECLARE(Kind, SName, S, DName, D, R)                  \
    extern template void KX_WARP_TRI_OF(Kind, S, D, R)(KX_WARP_TRI_ARGS); \
    inline constexpr WarpTriFunction& WarpTri##Kind##_##SName##to##DName##_##R = KX_WARP_TRI_OF(Kind, S, D, R);
#define KX_WARP_TRI_INSTANCE(Kind, SName, S, DName, D, R) template void KX_WARP_TRI_OF(Kind, S, D, R)(KX_WARP_TRI_ARGS);

KX_WARP_KEYS(KX_WARP_TRI_DECLARE, Mip)
KX_WARP_KEYS(KX_WARP_TRI_DECLARE, Nearest)
KX_WARP_KEYS(KX_WARP_TRI_DECLARE, Bilinear)
