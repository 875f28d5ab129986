// The retiming engine's tracking points as constraints of its motion estimators.
#include "imagelib/flow/kxtrackingsets.h"
#include "imagelib/retime/qntempiro4_state.h"

namespace
{

// The tracking sets of a layer between two frames, lent by the subclass.
struct HostSets {
    QNTempiro4* engine;
    int layer;
    float from, to;
    int Get(int set, int* count, float** x0, float** y0, float** x1, float** y1)
    {
        return engine->GetTrackingSet(layer, set, from, to, count, x0, y0, x1, y1);
    }
    void Release(float* x0, float* y0, float* x1, float* y1) { engine->ReleaseTrackingSet(x0, y0, x1, y1); }
};

}  // namespace

template <class Estimator>
void QNTempiro4Internal::AddTracking(QNTempiro4* engine, Estimator* estimator, int layer, int frameFrom, int frameTo,
                                     int inputFieldMode)
{
    const float from = (float)frameFrom, to = (float)frameTo;
    const int sets = engine->GetTrackingSetCount(layer, from, to);
    // With interlaced input the frame numbers count fields; the sets belong to host frames.
    HostSets source{engine, layer, inputFieldMode != 0 ? from / 2.0f : from, inputFieldMode != 0 ? to / 2.0f : to};
    KXAddTrackingSets(estimator, sets, source, (float)(width - 1), (float)(height - 1));
}

void QNTempiro4Internal::AddTrackingGuides(QNTempiro4* engine, KXOpticalFlowUChar* estimator, int layer, int frameFrom,
                                           int frameTo, int inputFieldMode)
{
    AddTracking(engine, estimator, layer, frameFrom, frameTo, inputFieldMode);
}

void QNTempiro4Internal::AddTrackingVectors(QNTempiro4* engine, KXMorphFlow* estimator, int layer, int frameFrom,
                                            int frameTo, int inputFieldMode)
{
    AddTracking(engine, estimator, layer, frameFrom, frameTo, inputFieldMode);
}
