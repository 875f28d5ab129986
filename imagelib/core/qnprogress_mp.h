#pragma once
// Progress object for one band of a parallel operation. The band on the calling thread forwards
// reports up the caller's chain and, when a report fails (the host asked to abort), raises a flag
// shared by all bands of the dispatch; every other band reports nothing and only turns a raised
// flag into an abort at its next report, so all bands stop soon after the host asks.
#include <atomic>

#include "imagelib/core/qnprogress.h"

class QNIldeAndProgressMPInterruptible : public QNIdleAndProgressClass {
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
