#pragma once
// The band driver of the forward warp: draws one pass. It fixes the source box (the whole source
// with a matte or a mip-map, else the box of its visible pixels widened by one pixel), the scan
// ranges and directions, gives every band its line scratch, and runs the drawing through
// WarpDispatch: under the Last rule as one band on the calling thread, in the scan order of
// WarpParams.xDirection and yDirection; under the Avg rule (scanning forward) as bands of at
// least 16 grid lines on several threads, with one mutex per target row while more than one band
// runs. Neighbouring bands share their boundary grid line but no cell.
#include <atomic>

#include "imagelib/forward/kxwarpgrid.h"

class KXImage;
class QNIdleAndProgressClass;
struct WarpParams;

// Writes the scan fields of `params` (xStart, xEnd, xStep, yStart, yStep and the box) and
// `rowMutexes` while the bands run. A KXErr of a band (an abort, a failed allocation) is raised
// once every band has ended and everything taken is freed; the target keeps what was drawn.
void WarpBands(const KXImage* dst, WarpParams* params, QNIdleAndProgressClass* progress, float amount);

// What every band of a multi-band pass shares: the error cell (a later failure overwrites an
// earlier one), the pass's progress, the abort flag of the bands' progress objects, and each
// band's scratch, indexed by its chunk.
struct WarpBandArgs {
    std::atomic<int>* errorCell;
    QNIdleAndProgressClass* progress;
    std::atomic<int>* abortFlag;
    const KXImage* dst;
    const WarpParams* params;
    const float* amount;
    WarpPosition** positionsA;
    WarpPosition** positionsB;
    float (**coloursA)[4];
    float (**coloursB)[4];
    float** lodsA;
    float** lodsB;
};

// The band worker: grid lines firstLine..lastLine counted from WarpParams.yStart.
void WarpSlice(int chunkIndex, bool onCallingThread, int firstLine, int lastLine, void* args);
