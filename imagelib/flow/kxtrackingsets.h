#pragma once
// Tracking sets as constraints of the motion estimators. An engine lends the point pairs of its
// sets one set at a time: set s holds count pairs, (x0[i], y0[i]) in one frame and (x1[i], y1[i])
// in the other, in full-frame pixels, and the arrays go back to the engine after use.
//
// A source adapts an engine: int Get(set, &count, &x0, &y0, &x1, &y1) returns the engine's answer
// (0 lends the arrays), void Release(x0, y0, x1, y1) gives them back.
#include "imagelib/core/kxerr.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"

// One set lent by a source and given back on every path out of scope. A non-zero answer of the
// source is raised as KXErr (nothing was lent then).
template <class Source>
class KXLentTrackingSet
{
public:
    KXLentTrackingSet(Source& source, int set) : source(source)
    {
        const int status = source.Get(set, &count, &x0, &y0, &x1, &y1);
        if (status != 0) throw static_cast<KXErr>(status);
        lent = true;
    }
    ~KXLentTrackingSet()
    {
        if (lent) source.Release(x0, y0, x1, y1);
    }
    KXLentTrackingSet(const KXLentTrackingSet&) = delete;
    KXLentTrackingSet& operator=(const KXLentTrackingSet&) = delete;

    int count = 0;
    float *x0 = nullptr, *y0 = nullptr, *x1 = nullptr, *y1 = nullptr;

private:
    Source& source;
    bool lent = false;
};

// How each estimator takes point pairs: the optical flow as guides, the morph flow as vectors.
template <class Estimator>
struct KXTrackingConstraints;

template <>
struct KXTrackingConstraints<KXOpticalFlowUChar> {
    static void Clear(KXOpticalFlowUChar* e) { e->ClearGuides(); }
    static void Add(KXOpticalFlowUChar* e, float x0, float y0, float x1, float y1, float spanX, float spanY)
    {
        e->AddGuide(x0, y0, x1, y1, spanX, spanY);
    }
    static void Finish(KXOpticalFlowUChar* e) { e->FinishGuides(); }
};

template <>
struct KXTrackingConstraints<KXMorphFlow> {
    static void Clear(KXMorphFlow* e) { e->Clear(); }
    static void Add(KXMorphFlow* e, float x0, float y0, float x1, float y1, float spanX, float spanY)
    {
        e->AddVector(x0, y0, x1, y1, spanX, spanY);
    }
    static void Finish(KXMorphFlow* e) { e->Normalize(); }
};

// Clears the estimator's constraints, adds every pair of sets 0..setCount - 1 of the source in
// a frame whose last column and row are spanX and spanY, and finishes the constraints (also when
// there are no sets). Each set goes back to the source before the next one is asked for.
template <class Estimator, class Source>
void KXAddTrackingSets(Estimator* estimator, int setCount, Source& source, float spanX, float spanY)
{
    using C = KXTrackingConstraints<Estimator>;
    C::Clear(estimator);
    for (int s = 0; s < setCount; ++s) {
        KXLentTrackingSet<Source> set(source, s);
        for (int i = 0; i < set.count; ++i) C::Add(estimator, set.x0[i], set.y0[i], set.x1[i], set.y1[i], spanX, spanY);
    }
    C::Finish(estimator);
}
