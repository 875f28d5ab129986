#pragma once
// The progress cell of the multi-step smoothing operations: a float owned by the pipeline that
// grows by a step before each report, so that building blocks handed the same cell and step
// continue the pipeline's count.
#include "imagelib/core/qnprogress.h"

inline void KXProgressCellReport(QNIdleAndProgressClass* progress, float* cell, float step)
{
    if (!cell) return;
    *cell += step;
    if (progress) progress->ProgressIdle(*cell);
}
