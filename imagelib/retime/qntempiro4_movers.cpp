/*
 * Maps the warp methods onto the inverse warp (gather) and the forward warp (scatter).
 * QNTempiroMove picks the mover by number; for the two filled methods that mover writes a coverage
 * matte, which QNTempiroFillUncovered then inverts and uses as the hole mask, so the fill has to
 * follow the move that wrote the matte. The scatter and fill steps hold a collapsed progress range
 * while they run.
 */
#include "imagelib/retime/qntempiro4_movers.h"

#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/warp/kxwarpinverse.h"

void QNTempiroGather(KXImage* dst, const KXImage* src, KXImage* flow, float a)
{
    // The fifth argument is 1 here and 0 in the covered variant: it switches the edge clamping,
    // and with clamping on no matte is passed.
    KXWarpInverse(dst, src, flow, a, 1, nullptr, 1);
}

void QNTempiroGatherCovered(KXImage* dst, const KXImage* src, KXImage* flow, float a, KXImage* coverage)
{
    KXWarpInverse(dst, src, flow, a, 0, coverage, 1);
}

namespace
{

void Scatter(KXImage* dst, const KXImage* src, KXImage* flow, float a, KXImage* coverage,
             QNIdleAndProgressClass* progress)
{
    QNCollapsedRange collapsed(progress);
    // The forward warp reads the source only; its signature predates const images.
    KXWarpForwardFiltered(dst, const_cast<KXImage*>(src), flow, 1, 1, a, 1, 1, 1, 1, 1, progress, coverage, true, 1,
                          nullptr);
}

}  // namespace

void QNTempiroScatter(KXImage* dst, const KXImage* src, KXImage* flow, float a, QNIdleAndProgressClass* progress)
{
    Scatter(dst, src, flow, a, nullptr, progress);
}

void QNTempiroScatterCovered(KXImage* dst, const KXImage* src, KXImage* flow, float a, KXImage* coverage,
                             QNIdleAndProgressClass* progress)
{
    Scatter(dst, src, flow, a, coverage, progress);
}

void QNTempiroFillUncovered(KXImage* image, KXImage* coverage, QNIdleAndProgressClass* progress)
{
    QNCollapsedRange collapsed(progress);
    // Coverage 255 becomes 0 and 0 becomes 255, so the holes are now the marked pixels. A second
    // call with the same matte would turn it back and fill the covered pixels instead.
    coverage->InvertBytes();
    image->FillHoles(coverage, progress);
}

bool QNTempiroMove(KXImage* dst, const KXImage* src, KXImage* flow, float a, int warpMethod, KXImage* coverage,
                   QNIdleAndProgressClass* progress)
{
    switch (warpMethod) {
    case kQNTempiroGather:
        QNTempiroGather(dst, src, flow, a);
        return true;
    case kQNTempiroGatherFilled:
        QNTempiroGatherCovered(dst, src, flow, a, coverage);
        QNTempiroFillUncovered(dst, coverage, progress);
        return true;
    case kQNTempiroScatterFilled:
        QNTempiroScatterCovered(dst, src, flow, a, coverage, progress);
        QNTempiroFillUncovered(dst, coverage, progress);
        return true;
    case kQNTempiroScatter:
        QNTempiroScatter(dst, src, flow, a, progress);
        return true;
    default:
        return false;
    }
}
