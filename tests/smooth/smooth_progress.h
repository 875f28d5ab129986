#pragma once
// A progress object for the smoothing tests: records every fraction it is given and can ask for
// an abort at a chosen report.
#include <vector>

#include "imagelib/core/kxerr.h"
#include "imagelib/core/qnprogress.h"

class RecordingProgress : public QNIdleAndProgressClass {
public:
    // abortAt: the report (counted from 1) that throws KXErr 6; 0 never.
    explicit RecordingProgress(int abortAt = 0) : abortAt(abortAt) {}
    void ProgressIdle(float f) override
    {
        reports.push_back(f);
        if (abortAt > 0 && (int)reports.size() >= abortAt) throw kKXErrAborted;
    }
    std::vector<float> reports;
    int abortAt;
};
