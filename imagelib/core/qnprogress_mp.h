#pragma once
// Progress object for one band of a parallel operation. The band on the calling thread forwards
// reports up the caller's chain and, when a report fails (the host asked to abort), raises a flag
// shared by all bands of the dispatch; every other band reports nothing and only turns a raised
// flag into an abort at its next report, so all bands stop soon after the host asks.
#include <atomic>

#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"

class QNIldeAndProgressMPInterruptible final : public QNIdleAndProgressClass {
public:
    QNIldeAndProgressMPInterruptible(QNIdleAndProgressClass* parent, bool onCallingThread,
                                     std::atomic<int>* abortFlag)
        : QNIdleAndProgressClass(parent), onCallingThread(onCallingThread), abortFlag(abortFlag)
    {
    }
    void ProgressIdle(float fraction) override;

    bool onCallingThread;
    std::atomic<int>* abortFlag;
};

// QNMP_ParallelRows for operations that can run long on one processor: each band runs
// body(chunk, first, last) over slices of at most `sliceRows` of its rows, in order, and reports
// before every slice after the first through its own QNIldeAndProgressMPInterruptible (parent
// `progress`, the fraction of the band's rows done), so that an abort stops every band within a
// slice. The slices of a band run one after the other on that band's thread, so a body whose rows
// are independent gives the same bytes as one call over the whole band. Without a progress object
// each band is one call.
template <class Body>
void QNMP_ParallelRowsPolled(int rows, QNIdleAndProgressClass* progress, int sliceRows, Body&& body)
{
    if (!progress || sliceRows < 1) {
        QNMP_ParallelRows(rows, [&](int chunk, bool, int first, int last) { body(chunk, first, last); });
        return;
    }
    std::atomic<int> abortFlag{0};
    QNMP_ParallelRows(rows, [&](int chunk, bool mainBand, int first, int last) {
        QNIldeAndProgressMPInterruptible band(progress, mainBand, &abortFlag);
        for (int s = first;; s += sliceRows) {
            if (s > first) band.ProgressIdle((float)(s - first) / (float)(last - first + 1));
            if (last - s < sliceRows) {
                body(chunk, s, last);
                break;
            }
            body(chunk, s, s + sliceRows - 1);
        }
    });
}
