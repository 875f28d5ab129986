// The retiming engine's defaults, its state's creation and the small entries.
#include "imagelib/retime/qntempiro4.h"

#include "imagelib/retime/qntempiro4_state.h"

// Supplies the answers used when a host subclass leaves an optional operation alone, and manages
// the lifetime of the engine's state object. CreateInternal allocates that state, ReleaseCaches
// frees images inside it but keeps the object, and the destructor deletes it. GetLastLayer and
// ReleaseCaches test the pointer, so they may run before CreateInternal; the other defaults and
// GetFramePair read no state.
QNTempiro4::~QNTempiro4()
{
    delete internal;
    internal = nullptr;
}

// Answering 0 leaves the float unwritten, so the value the caller put there beforehand stays in
// force.
int QNTempiro4::GetBackgroundSensitivity(float*, float) { return 0; }
int QNTempiro4::GetLayerSensitivity(float*, int, float) { return 0; }
int QNTempiro4::GetLayerMatteShrink(float*, int, float) { return 0; }
void QNTempiro4::GetLayerUseFlow(bool* out, int, float) { *out = true; }
void QNTempiro4::GetBackgroundUseFlow(bool* out, float) { *out = true; }

// The background layer of the layer count given to the latest render or plan.
int QNTempiro4::GetLastLayer() { return internal ? internal->layerCount - 1 : 0; }
int QNTempiro4::GetFirstLayer() { return 0; }
int QNTempiro4::GetWarpMethod() { return 0; }
int QNTempiro4::GetFlowLoadFlag() { return 0; }
int QNTempiro4::GetTrackingSetCount(int, float, float) { return 0; }

// Success with a zero count and null arrays: the outputs are cleared so that a caller never reads
// stale pointers.
int QNTempiro4::GetTrackingSet(int, int, float, float, int* count, float** x0, float** y0, float** x1, float** y1)
{
    *count = 0;
    *x0 = nullptr;
    *y0 = nullptr;
    *x1 = nullptr;
    *y1 = nullptr;
    return 0;
}

void QNTempiro4::ReleaseTrackingSet(float*, float*, float*, float*) {}

void QNTempiro4::GetOverlayColor(int, int, float, unsigned char* r, unsigned char* g, unsigned char* b)
{
    *r = 255;
    *g = 255;
    *b = 255;
}

int QNTempiro4::UseSuppliedVectors() { return 0; }

// The null image, not the return code, says there are no vectors; a code such as 1 would stop the
// render.
int QNTempiro4::GetBackwardVectors(QNImage** out, float*, int)
{
    *out = nullptr;
    return 0;
}

int QNTempiro4::GetForwardVectors(QNImage** out, float*, int)
{
    *out = nullptr;
    return 0;
}

int QNTempiro4::ReleaseBackwardVectors(QNImage*) { return 0; }
int QNTempiro4::ReleaseForwardVectors(QNImage*) { return 0; }

int QNTempiro4::GetVectorScale(float* sx, float* sy, int)
{
    *sx = 1.0f;
    *sy = 1.0f;
    return 0;
}

int QNTempiro4::GetMotionBlurAmount(float*, float) { return 0; }

int QNTempiro4::CreateInternal()
{
    // A repeated call succeeds and keeps the existing state, which would otherwise leak.
    if (internal) return 0;
    try {
        // Any exception from the allocation or the constructor becomes result 1, so none reaches
        // the caller.
        internal = QN_NEW QNTempiro4Internal();
    } catch (...) {
        internal = nullptr;
        return 1;
    }
    return 0;
}

void QNTempiro4::ReleaseCaches()
{
    if (internal) internal->FreeLevelImages();
}

int QNTempiro4::GetFramePair(int frame, int direction, int reverse, float* first, float* second)
{
    // In double: frame + 1 must not overflow an int.
    const double f = frame;
    double a = f, b = f;
    // For frame 10, direction 1 gives (11, 10) when reversed and (10, 9) otherwise; direction 2
    // gives (9, 10) and (10, 11).
    if (direction == 1) {
        a = reverse != 0 ? f + 1.0 : f;
        b = reverse != 0 ? f : f - 1.0;
    } else if (direction == 2) {
        a = reverse != 0 ? f - 1.0 : f;
        b = reverse != 0 ? f : f + 1.0;
    }
    *first = (float)a;
    *second = (float)b;
    return 0;
}
