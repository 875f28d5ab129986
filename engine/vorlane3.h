#pragma once
// The motion-blur engine. It reads no clip, parameter or host structure itself: everything is
// pulled through the virtual getters of `Vorlane3`, which a host-specific subclass answers.
// Layers run from 0 (front-most foreground, defined by a matte) to layer count - 1 (background).
#include "imagelib/core/kxfloatarrays.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

class Vorlane3Internal;
class KXOpticalFlowUChar;
class KXMorphFlow;
class KXHoleFill;

const int kVorlane3MaxLayers = 10;

class Vorlane3 : public QNMem {
public:
    Vorlane3() {}
    virtual ~Vorlane3();
    Vorlane3(const Vorlane3&) = delete;
    Vorlane3& operator=(const Vorlane3&) = delete;

    virtual int GetRangeX() { return 0; }
    virtual int GetRangeY() { return 0; }
    virtual int GetTrackFrame(QNImage** out, int frame) = 0;
    virtual int GetSourceFrame(QNImage** out, int frame) = 0;
    virtual int ReleaseFrame(QNImage*) { return 0; }
    virtual int GetMatte(QNImage** out, int frame, int layer) = 0;
    virtual int ReleaseMatte(QNImage*) { return 0; }
    virtual int GetLastLayer();
    virtual int GetFirstLayer() { return 0; }
    virtual void GetLayerAmount(float* out, int layer, float frame) = 0;
    virtual void GetBackgroundAmount(float* out, float frame) = 0;
    virtual void GetLayerSensitivity(float* out, int layer, float frame) = 0;
    virtual void GetBackgroundSensitivity(float* out, float frame) = 0;
    virtual void GetLayerUseFlow(bool* out, int layer, float frame) = 0;
    virtual void GetBackgroundUseFlow(bool* out, float frame) = 0;
    virtual void GetLayerMatteShrink(float* out, int layer, float frame) = 0;
    virtual int GetLastFrame() = 0;
    virtual int GetShotIndex(float frame) = 0;
    virtual int GetTrackingSetCount(int) { return 0; }
    virtual int GetTrackingSet(int layer, int set, float frame, float neighbourFrame, int* count, float** x0,
                               float** y0, float** x1, float** y1);
    virtual void ReleaseTrackingSet(float*, float*, float*, float*) {}
    virtual void GetOverlayColor(int layer, int set, float frame, unsigned char* r, unsigned char* g,
                                 unsigned char* b);

    int CreateInternal();
    int Process(int frame, QNImage* output, int quality, int trackOnSource, int neighbourMode, int foregroundLayers,
                QNIdleAndProgressClass* progress);
    void FreeCaches();
    int DrawTrackingOverlay(QNImage* image, int layerA, int layerB, float frame, float thickness);

    Vorlane3Internal* internal = nullptr;
};

// The engine of the flow plug-in: one frame pair, at most one foreground layer, values stored
// before the process runs.
class Vorlane3EasyNoLayers : public Vorlane3 {
public:
    int GetTrackFrame(QNImage** out, int frame) override;
    int GetSourceFrame(QNImage** out, int frame) override;
    int GetMatte(QNImage** out, int frame, int layer) override;
    int GetLastLayer() override;
    int GetFirstLayer() override;
    void GetLayerAmount(float* out, int, float) override { *out = foregroundAmount; }
    void GetBackgroundAmount(float* out, float) override { *out = backgroundAmount; }
    void GetLayerSensitivity(float* out, int, float) override { *out = foregroundSensitivity; }
    void GetBackgroundSensitivity(float* out, float) override { *out = backgroundSensitivity; }
    void GetLayerUseFlow(bool* out, int, float) override { *out = foregroundUseFlow == 1; }
    void GetBackgroundUseFlow(bool* out, float) override { *out = backgroundUseFlow == 1; }
    void GetLayerMatteShrink(float* out, int, float) override { *out = foregroundMatteShrink; }
    int GetLastFrame() override { return 10000000; }
    int GetShotIndex(float) override { return 0; }
    int GetTrackingSetCount(int layer) override;
    int GetTrackingSet(int layer, int set, float frame, float neighbourFrame, int* count, float** x0, float** y0,
                       float** x1, float** y1) override;

    struct TrackingSet {
        int count = 0;
        float* x0 = nullptr;
        float* y0 = nullptr;
        float* x1 = nullptr;
        float* y1 = nullptr;
    };

    int layerCount = 1;
    QNImage* source = nullptr;
    QNImage* currentTrack = nullptr;
    QNImage* neighbourTrack = nullptr;
    QNImage* currentMatte = nullptr;
    QNImage* neighbourMatte = nullptr;
    float backgroundAmount = 0.0f, foregroundAmount = 0.0f;
    float backgroundSensitivity = 1.0f, foregroundSensitivity = 1.0f;
    int backgroundUseFlow = 1, foregroundUseFlow = 1;
    TrackingSet backgroundSet, foregroundSet;
    float foregroundMatteShrink = 0.0f;
    int display = 0;  // 0 every layer, 1 foreground only, 2 background only

private:
    const TrackingSet& SelectedSet(int layer) const;
};

// The engine's working state: sizes, layer count, the resolution motion is measured at, the
// estimator of the layers' motion and the work images of the layers. The estimator and the work
// images stay from one render to the next while the frame size, pixel type and the estimator's
// settings stay the same (a render then allocates nothing large); they are freed when those
// change, when a render fails, by `FreeLevels` (`Vorlane3::FreeCaches`) and with the state.
class Vorlane3Internal : public QNMem {
public:
    Vorlane3Internal() {}
    virtual ~Vorlane3Internal();
    Vorlane3Internal(const Vorlane3Internal&) = delete;
    Vorlane3Internal& operator=(const Vorlane3Internal&) = delete;

    void FreeLevels();
    int SetSize(Vorlane3* engine, QNImage* output, int neighbourMode, int quality);
    // The kept estimators, made anew when their settings differ from the state's.
    KXOpticalFlowUChar* FlowEstimator(int useGuides, int useMasks);
    KXMorphFlow* MorphEstimator();
    // The layers' work images for the state's size in `pixelType` (kept when they match).
    void PrepareWorkImages(int pixelType);
    KXImage* GetFlowImage(int layer) const;
    void SetFlowRange(float range, int rangeX, int rangeY);

    int Process(Vorlane3* engine, int frame, QNImage* output, int quality, int trackOnSource, int neighbourMode,
                int foregroundLayers, QNIdleAndProgressClass* progress);
    int FetchFrame(Vorlane3* engine, QNImage** out, int frame, int which);
    int FetchMatte(Vorlane3* engine, QNImage** out, int frame, int layer);
    void AddTrackingConstraints(Vorlane3* engine, KXOpticalFlowUChar* estimator, int layer, int frame,
                                int neighbourFrame);
    void AddTrackingConstraints(Vorlane3* engine, KXMorphFlow* morph, int layer, int frame, int neighbourFrame);
    void MarkTrackingPoints(Vorlane3* engine, KXImage* image, int layer, int frame, int neighbourFrame);

    int width = 0, height = 0;
    int layerCount = 1;
    int downsamplingMode = 1;
    int flowWidth = 0, flowHeight = 0;
    int neighbourMode = 1;
    KXOpticalFlowUChar* opticalFlow = nullptr;
    KXMorphFlow* morphFlow = nullptr;
    int morphWidth = 0, morphHeight = 0, morphCode = 0;  // what the morph estimator was made for
    // Work images of the layers: three 4-channel and three 1-channel images of the frame, and the
    // float scratch of the front layers' mattes.
    KXImagePtr work[6];
    KXImagePtr matteScratch;
    KXHoleFill* holeFill = nullptr;  // the completion's workspace
};
