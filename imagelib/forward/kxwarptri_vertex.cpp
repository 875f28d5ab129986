// The vertex-colour triangle kernels of the forward warp: the scan converter with four colour
// attributes, edges entering with their own scanline's values and the vertex closing row, the
// colours passed to the write rule as they are.
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarptrivertex.h"
#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxscanconvert.h"
#include "imagelib/raster/kxwriterules.h"

namespace kxforward {
namespace {

template <class Writer>
void DrawVertexTriangle(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn,
                        int lastRow, QNMP_Mutex** rowMutexes)
{
    using Colours = kxraster::VertexColour<4>;
    const Colours colours;
    kxraster::TexturedStep<Colours, Writer, KXImage2, KXImage2> step(colours, *target, *counter);
    kxraster::MutexRowLocks locks(rowMutexes);
    kxraster::ScanTriangle<4, kxraster::VertexClosingRow, ColorScanEdge, kxraster::RowEdges>(corners, lastColumn, lastRow, locks,
                                                                            step);
}

}  // namespace

template <class S, class D>
void WarpTriVertexLast(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                       QNMP_Mutex** rowMutexes)
{
    DrawVertexTriangle<kxraster::Last<S, D, kxraster::kVertexFamily>>(corners, target, counter, lastColumn, lastRow,
                                                                      rowMutexes);
}

template <class D>
void WarpTriVertexAvg(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                      QNMP_Mutex** rowMutexes)
{
    DrawVertexTriangle<kxraster::Avg<D>>(corners, target, counter, lastColumn, lastRow, rowMutexes);
}

#define KX_WARP_TRI_VERTEX_ARGS const WarpColorVertex*, KXImage2*, KXImage2*, int, int, QNMP_Mutex**
template void WarpTriVertexLast<float, float>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<float, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<float, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint16_t, float>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint16_t, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint16_t, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint8_t, float>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint8_t, uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexLast<uint8_t, uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexAvg<float>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexAvg<uint16_t>(KX_WARP_TRI_VERTEX_ARGS);
template void WarpTriVertexAvg<uint8_t>(KX_WARP_TRI_VERTEX_ARGS);
#undef KX_WARP_TRI_VERTEX_ARGS

}  // namespace kxforward
