// The engine object, its stored-argument subclass and the small operations of its state.
#include "engine/vorlane3.h"

#include "imagelib/flow/kxholefill.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"

Vorlane3::~Vorlane3()
{
    delete internal;
    internal = nullptr;
}

// Layers count from 0, so three layers give 2. Without a state the answer is 0.
int Vorlane3::GetLastLayer() { return internal ? internal->layerCount - 1 : 0; }

// The default is an empty set. Every output is written, so a caller never reads an unset count or
// pointer.
int Vorlane3::GetTrackingSet(int, int, float, float, int* count, float** x0, float** y0, float** x1, float** y1)
{
    *count = 0;
    *x0 = *y0 = *x1 = *y1 = nullptr;
    return 0;
}

void Vorlane3::GetOverlayColor(int, int, float, unsigned char* r, unsigned char* g, unsigned char* b)
{
    *r = *g = *b = 255;
}

int Vorlane3::CreateInternal()
{
    // A second call keeps the existing state together with its estimators and work images.
    if (internal) return 0;
    try {
        internal = QN_NEW Vorlane3Internal();
    } catch (...) {
        internal = nullptr;
        return 1;
    }
    return 0;
}

int Vorlane3::Process(int frame, QNImage* output, int quality, int trackOnSource, int neighbourMode,
                      int foregroundLayers, QNIdleAndProgressClass* progress)
{
    // CreateInternal has to succeed first; without a state the run ends with 1, the same code a
    // failed creation returns.
    if (!internal) return 1;
    return internal->Process(this, frame, output, quality, trackOnSource, neighbourMode, foregroundLayers, progress);
}

// Only the large buffers go. The state itself stays, so a later Process needs no new
// CreateInternal and rebuilds what it uses.
void Vorlane3::FreeCaches()
{
    if (internal) internal->FreeLevels();
}

// ---- the flow plug-in's engine ----------------------------------------------------------------

int Vorlane3EasyNoLayers::GetTrackFrame(QNImage** out, int frame)
{
    *out = nullptr;
    *out = frame == 1 ? currentTrack : neighbourTrack;
    return 0;
}

// The one stored source answers for whatever frame is asked. The handle is only lent: the
// inherited ReleaseFrame does nothing, so it stays with whoever stored it.
int Vorlane3EasyNoLayers::GetSourceFrame(QNImage** out, int)
{
    *out = source;
    return 0;
}

// Frame 1 selects the current matte and any other number the neighbour's. The layer is ignored,
// since at most one layer has a matte.
int Vorlane3EasyNoLayers::GetMatte(QNImage** out, int frame, int)
{
    *out = frame == 1 ? currentMatte : neighbourMatte;
    return 0;
}

// Together with GetFirstLayer this bounds the layers to render. With two layers, display 0 gives 0
// to 1, display 1 gives 0 to 0 and display 2 gives 1 to 1; with one layer all three give 0 to 0.
int Vorlane3EasyNoLayers::GetLastLayer()
{
    if (display == 0) return layerCount - 1;
    if (display == 1) return 0;
    if (display == 2) return layerCount == 2 ? 1 : 0;
    return 0;
}

int Vorlane3EasyNoLayers::GetFirstLayer()
{
    if (display == 2 && layerCount == 2) return 1;
    return 0;
}

const Vorlane3EasyNoLayers::TrackingSet& Vorlane3EasyNoLayers::SelectedSet(int layer) const
{
    // The background is the last layer: layer 0 when it is alone, layer 1 behind a foreground.
    const bool background = (layer == 0 && layerCount == 1) || (layer == 1 && layerCount == 2);
    return background ? backgroundSet : foregroundSet;
}

int Vorlane3EasyNoLayers::GetTrackingSetCount(int layer) { return SelectedSet(layer).count; }

int Vorlane3EasyNoLayers::GetTrackingSet(int layer, int, float, float, int* count, float** x0, float** y0,
                                         float** x1, float** y1)
{
    // The arrays are lent, not copied, so they must outlive the run that reads them.
    const TrackingSet& s = SelectedSet(layer);
    *count = s.count;
    *x0 = s.x0;
    *y0 = s.y0;
    *x1 = s.x1;
    *y1 = s.y1;
    return 0;
}

// ---- engine state -----------------------------------------------------------------------------

Vorlane3Internal::~Vorlane3Internal() { FreeLevels(); }

// Pointers are cleared after deletion, so the destructor can call this again after FreeCaches, and
// the estimator getters see that they must build anew.
void Vorlane3Internal::FreeLevels()
{
    delete opticalFlow;
    opticalFlow = nullptr;
    delete morphFlow;
    morphFlow = nullptr;
    for (KXImagePtr& w : work) w.reset();
    matteScratch.reset();
    delete holeFill;
    holeFill = nullptr;
}

KXOpticalFlowUChar* Vorlane3Internal::FlowEstimator(int useGuides, int useMasks)
{
    KXOpticalFlowUChar* f = opticalFlow;
    // All five settings are fixed at construction, so a difference in any one calls for a new
    // estimator. Clearing the member before the new one is made leaves no dangling pointer if that
    // allocation throws.
    if (f && (f->inputWidth != width || f->inputHeight != height || f->downsampleCode != downsamplingMode ||
              f->useGuides != useGuides || f->useMasks != useMasks)) {
        delete opticalFlow;
        opticalFlow = nullptr;
    }
    if (!opticalFlow) {
        opticalFlow = QN_NEW KXOpticalFlowUChar(0, width, height, downsamplingMode, useGuides, useMasks, 2);
        // Construction reports failure through a status, turned into an exception here. The member
        // already holds the object, so FreeLevels still frees it.
        if (opticalFlow->error != 0) throw static_cast<KXErr>(opticalFlow->error);
    }
    return opticalFlow;
}

KXMorphFlow* Vorlane3Internal::MorphEstimator()
{
    if (morphFlow && (morphWidth != width || morphHeight != height || morphCode != downsamplingMode)) {
        delete morphFlow;
        morphFlow = nullptr;
    }
    if (!morphFlow) {
        morphFlow = QN_NEW KXMorphFlow(0, width, height, downsamplingMode, 2);
        // The settings are noted beside the estimator for the comparison above on the next call.
        morphWidth = width;
        morphHeight = height;
        morphCode = downsamplingMode;
        if (morphFlow->error != 0) throw static_cast<KXErr>(morphFlow->error);
    }
    return morphFlow;
}

void Vorlane3Internal::PrepareWorkImages(int pixelType)
{
    static const int kChannels[6] = {4, 4, 4, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        KXImagePtr& w = work[i];
        // A mismatched image is dropped before its replacement is allocated, so the two never take
        // memory together. Channel counts are not compared, so images may only be swapped within
        // the first three slots or within the last three.
        if (w && (w->width != width || w->height != height || w->pixelType != pixelType)) w.reset();
        if (!w) w = KXNewWorkImage(width, height, kChannels[i], pixelType);
    }
    // The 4-channel images trade places during a render; which is which does not matter.
}

// The output must hold an image, as it is read unchecked. At 1920 x 1080 a non-zero quality
// measures motion at 960 x 540, and quality 0 at 480 x 270; halving rounds down, so a width of
// 1919 gives 959 or 479.
int Vorlane3Internal::SetSize(Vorlane3*, QNImage* output, int mode, int quality)
{
    KXImage* img = output->internal;
    width = img->width;
    height = img->height;
    downsamplingMode = quality != 0 ? 1 : 2;
    flowWidth = downsamplingMode == 1 ? width / 2 : width / 2 / 2;
    flowHeight = downsamplingMode == 1 ? height / 2 : height / 2 / 2;
    neighbourMode = mode;
    return 0;
}

KXImage* Vorlane3Internal::GetFlowImage(int) const
{
    // The optical flow estimator takes precedence when both exist; null means that neither has a
    // field.
    if (opticalFlow && opticalFlow->flowPyr) return opticalFlow->flowPyr[0];
    if (morphFlow && morphFlow->flow) return morphFlow->flow[0];
    return nullptr;
}

// The range reaches only estimators that already exist, so one made afterwards does not receive
// it. The per-axis ranges are ignored.
void Vorlane3Internal::SetFlowRange(float range, int, int)
{
    if (opticalFlow) opticalFlow->SetRange(range);
    if (morphFlow) morphFlow->SetRange(range);
}
