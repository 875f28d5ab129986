#pragma once
// The band driver of the forward warp: draws one pass. It fixes the source box (the whole source
// with a matte, a mip-map or an untyped source, else the box of its visible pixels widened by one
// pixel), the scan ranges and directions, gives every band its line scratch, and runs the drawing
// through WarpDispatch: under the Last rule as one band on the calling thread, in the scan order
// of WarpParams.xDirection and yDirection; under the Avg rule (scanning forward) as bands of at
// least 16 grid lines on several threads, with one mutex per target row while more than one band
// runs. Neighbouring bands share their boundary grid line but no cell. Several bands mark the
// pixels they write (kxwarpbandwrites.h); when a pixel is reached out of the one-band order the
// pass is cleared and drawn again as one band, so the bytes never depend on the CPU count. Every
// band, the one drawn on the calling thread included, runs under the default floating-point state.
#include "imagelib/forward/kxwarpwalks.h"

class KXImage;
class QNIdleAndProgressClass;
struct WarpParams;

// The scan of a pass over `params`: the source box (the whole source with a matte, a mip-map or
// an untyped source, else the box of its visible pixels widened by one pixel) and the scan ranges
// and directions; *yEnd receives the grid row the scan ends before.
WarpScan WarpScanOf(const WarpParams* params, int* yEnd);

// Draws one pass; `params` stays as the caller gave it. The target and the counter must be clear
// on entry (both callers, in kxwarpforward.cpp, clear them before every pass): a pass that bands
// drew out of the one-band order is drawn again from a cleared target and counter. A KXErr of a
// band (an abort, a failed allocation) is raised once every band has ended and everything taken
// is freed; the target keeps what was drawn.
void WarpBands(const KXImage* dst, const WarpParams* params, QNIdleAndProgressClass* progress);
