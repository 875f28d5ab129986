#pragma once
// The edge-retire step reached through a call that the caller cannot inline: the caller then
// knows of the call only what the compiler's summary of the callee says it may change.
#include "imagelib/raster/kxscanedge.h"

namespace scanedge_outofline
{

// A table of two edges, entry 0 ending at y1First and entry 1 at y1Second (both starting at row 0,
// x holding firstX and secondX), retired at row y by a call that is never inlined; the count and
// entry 0 as the caller reads them afterwards.
struct RetiredTable {
    int count;
    float x, y1;
};
template <int A>
RetiredTable RetireTwoOutOfLine(float y, float y1First, float firstX, float y1Second, float secondX);

// The shape a compiler summary once got wrong: entry 1 of a table copied as a whole into entry 0
// through the one table pointer, by a call that is never inlined. Entry 0's x as the caller reads
// it afterwards (secondX when the copy is seen).
float CopySecondOverFirstOutOfLine(float firstX, float secondX);

extern template RetiredTable RetireTwoOutOfLine<2>(float, float, float, float, float);
extern template RetiredTable RetireTwoOutOfLine<3>(float, float, float, float, float);
extern template RetiredTable RetireTwoOutOfLine<4>(float, float, float, float, float);

}  // namespace scanedge_outofline
