#pragma once
// Progress chain: each operation reports 0..1 on a child of its caller's progress object; the
// root asks the host whether to abort. Every report is therefore also an abort poll.
#include "imagelib/core/kxerr.h"
#include "imagelib/core/qnhost.h"
#include "imagelib/core/qnmem.h"

class QNIdleAndProgressClass : public QNMem {
public:
    explicit QNIdleAndProgressClass(QNIdleAndProgressClass* parent = nullptr) : parent(parent) {}

    virtual void ProgressIdle(float fraction);
    void SetRange(float start, float end)
    {
        rangeStart = start;
        rangeEnd = end;
    }
    void CollapseRange() { rangeStart = rangeEnd = current; }
    void Idle() { ProgressIdle(current); }
    void IdleAtRangeEnd() { ProgressIdle(rangeEnd); }
    void SetInterrupted(bool flag) { interrupted = flag; }
    bool IsInterrupted() const { return interrupted; }

    bool interrupted = false;
    float current = 0.0f;
    float rangeStart = 0.0f;
    float rangeEnd = 1.0f;
    QNIdleAndProgressClass* parent;
};

// Keeps an operation from moving its caller's progress: the range is collapsed while the
// operation reports into it (aborts still come through) and restored afterwards. Null does
// nothing.
class QNCollapsedRange
{
public:
    explicit QNCollapsedRange(QNIdleAndProgressClass* p) : p(p)
    {
        if (!p) return;
        start = p->rangeStart;
        end = p->rangeEnd;
        p->CollapseRange();
    }
    ~QNCollapsedRange()
    {
        if (p) p->SetRange(start, end);
    }
    QNCollapsedRange(const QNCollapsedRange&) = delete;
    QNCollapsedRange& operator=(const QNCollapsedRange&) = delete;

private:
    QNIdleAndProgressClass* p;
    float start = 0.0f, end = 1.0f;
};

// Root of a render's chain: asks the host's image-effect suite whether to stop.
class OFXIdleProgress : public QNIdleAndProgressClass {
public:
    OFXIdleProgress(QNIdleAndProgressClass* parent, const QNHostEffectSuite* suite, void* instance)
        : QNIdleAndProgressClass(parent), effectSuite(suite), effectInstance(instance)
    {
    }
    void ProgressIdle(float fraction) override;

    const QNHostEffectSuite* effectSuite;
    void* effectInstance;
};
