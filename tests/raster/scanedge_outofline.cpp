// Compiled on its own (never in a unity batch): the caller below must see the retire step only as
// a call, with whatever the compiler concluded about what that call changes.
#include "tests/raster/scanedge_outofline.h"

namespace scanedge_outofline
{

namespace {

template <int A>
__attribute__((noinline)) void RetireOutOfLine(float y, ScanEdgeT<A>* table, int* count)
{
    EdgeRetire(y, table, count);
}

__attribute__((noinline)) void CopySecondOverFirst(ScanEdge* table, int* count)
{
    if (*count == 2) {
        table[0] = table[1];
        *count = 1;
    }
}

}  // namespace

float CopySecondOverFirstOutOfLine(float firstX, float secondX)
{
    ScanEdge table[2] = {};
    table[0].x = firstX;
    table[1].x = secondX;
    int count = 2;
    CopySecondOverFirst(table, &count);
    return table[0].x;
}

template <int A>
RetiredTable RetireTwoOutOfLine(float y, float y1First, float firstX, float y1Second, float secondX)
{
    ScanEdgeT<A> table[2] = {};
    table[0].y1 = y1First;
    table[0].x = firstX;
    table[1].y1 = y1Second;
    table[1].x = secondX;
    int count = 2;
    RetireOutOfLine(y, table, &count);
    return {count, table[0].x, table[0].y1};
}

template RetiredTable RetireTwoOutOfLine<2>(float, float, float, float, float);
template RetiredTable RetireTwoOutOfLine<3>(float, float, float, float, float);
template RetiredTable RetireTwoOutOfLine<4>(float, float, float, float, float);

}  // namespace scanedge_outofline
