// The vertex-colour triangle kernels of the forward warp: the scan converter with four colour
// attributes, edges entering with their own scanline's values and the vertex closing row, the
// colours passed to the write rule as they are.
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbandwrites.h"
#include "imagelib/forward/kxwarptrivertex.h"
#include "imagelib/raster/kxrastersamplers.h"
#include "imagelib/raster/kxscanconvert.h"
#include "imagelib/raster/kxwriterules.h"

namespace kxforward {
namespace {

template <class Writer>
void DrawVertexTriangle(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn,
                        int lastRow, const WarpBandWrites* bandWrites)
{
    using Colours = kxraster::VertexColour<4>;
    const Colours colours;
    kxraster::TexturedStep<Colours, Writer, KXImage2, KXImage2> step(colours, *target, *counter);
    DrawBandTriangle(bandWrites, corners, lastColumn, step, [&](auto& locks, auto& bandStep) {
        kxraster::ScanTriangle<4, kxraster::VertexClosingRow, ColorScanEdge, kxraster::RowEdges>(
            corners, lastColumn, lastRow, locks, bandStep);
    });
}

}  // namespace

template <class S, class D>
void WarpTriVertexLast(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                       const WarpBandWrites* bandWrites)
{
    DrawVertexTriangle<kxraster::Last<S, D, kxraster::kVertexFamily>>(corners, target, counter, lastColumn, lastRow,
                                                                      bandWrites);
}

template <class D>
void WarpTriVertexAvg(const WarpColorVertex* corners, KXImage2* target, KXImage2* counter, int lastColumn, int lastRow,
                      const WarpBandWrites* bandWrites)
{
    DrawVertexTriangle<kxraster::Avg<D>>(corners, target, counter, lastColumn, lastRow, bandWrites);
}

}  // namespace kxforward

KX_WARP_KEYS(KX_WARP_TRI_VERTEX_INSTANCE, )
