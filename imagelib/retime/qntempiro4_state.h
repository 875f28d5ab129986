#pragma once
// What the retiming engine keeps between renders: the frame size, the resolution motion is
// estimated at, the two estimators, the flow images, per-layer settings, and the settings of
// the previous render that decide whether cached flows can be used again.
#include <cstdint>
#include <tuple>

#include "imagelib/core/kxfloatarrays.h"
#include "imagelib/retime/qntempiro4.h"

class KXImage;
class KXOpticalFlowUChar;
class KXMorphFlow;
class QNIdleAndProgressClass;
class QNTempiroWorkingImage;

// The level motion is estimated at for a motion mode (2 for mode 3, 1 for 4, 0 for 5, 3 for 0
// to 2; any other mode keeps the level passed in), one step coarser without the quality flag
// (at most 3), and the frame size halved that many times (levels 1 to 3; other levels keep the
// size).
void DownsampleForMode(int motionMode, int quality, int width, int height, int* level, int* levelWidth,
                       int* levelHeight);

// The source frames around a source time t: v = floor(t) and x = v + 1. False when t is not
// finite or x would not fit an int: such a time names no frame.
bool QNTempiroFramesAround(float t, int* v, int* x);

// The field modes of interlaced input and output. With field mode 2 a frame's first field is
// the one of row H - 2; with the others that of the last row.
enum QNTempiroFieldMode : int {
    kQNTempiroProgressive = 0,
    kQNTempiroLastRowFieldFirst = 1,
    kQNTempiroSecondLastRowFieldFirst = 2,
};

// The motion modes: 0 none; 3, 4 and 5 estimate motion at a quarter, half and full resolution,
// 1 and 2 at an eighth (DownsampleForMode).
enum QNTempiroMotionMode : int {
    kQNTempiroNoMotion = 0,
    kQNTempiroQuarterMotion = 3,
    kQNTempiroHalfMotion = 4,
    kQNTempiroFullMotion = 5,
};

// The interpolation methods; any other leaves a pass without motion cleared.
enum QNTempiroMethod : int {
    kQNTempiroNearestFrame = 0,
    kQNTempiroBlend = 1,
    kQNTempiroBlendByOcclusion = 2,
};

// The rates a render works with: the output's at least this, the input's above it.
const float kQNTempiroMinRate = 0.01f;
// The rate a render assumes when the caller gives none.
const float kQNTempiroDefaultRate = 30.0f;
// A source time this close to a whole frame shows that frame.
const double kQNTempiroWholeFrameTolerance = 0.005;
// Source times closer than this do not move; a compensation factor up to this is none.
const float kQNTempiroStillSpeed = 1e-6f;
const float kQNTempiroNoCompensation = 0.005f;

// True when both rates can be worked with. The plan and the render both refuse what fails it,
// so that a plan never promises frames the render will not fetch.
bool QNTempiroRatesUsable(float inputRate, float outputRate);

// True when motion-blur compensation applies: the source times of this output and the next
// one move apart (speed, their distance) and the factor is above kQNTempiroNoCompensation.
// Each float compares as it would against the double constants 1e-6 and 0.005: the nearest
// floats to those lie below them.
bool QNTempiroBlurApplies(float speed, float compensation);

// True when a pass shows a source frame as it is, with no motion needed: t0 lies within
// kQNTempiroWholeFrameTolerance of an integer, no foreground layer has a matte shrink, and no
// motion-blur compensation applies.
bool QNTempiroIsShortcut(float t0, float t1, int layerCount, const float* matteShrinks, float compensation);

// The settings kept flows were made with: a render whose settings differ in anything drops
// them. Compared and assigned as a whole: operator== walks Fields(), the one list of the members.
struct QNTempiroFlowSettings {
    int interpolationMethod = 0;
    int motionMode = 0;
    int warpMethod = 0;
    int layerCount = 0;
    int level = 0;
    int inputFieldMode = 0;
    int outputFieldMode = 0;
    float inputRate = 0.0f;
    float outputRate = 0.0f;
    int lastLayer = 0;
    int firstLayer = 0;
    uint8_t flowLoadFlag = 0;
    // Per layer, the background last; the entries past the layers in use stay 0.
    float sensitivity[kQNTempiroMaxLayers] = {};
    float matteShrink[kQNTempiroMaxLayers] = {};

    // Every member, in order, as references. The binding must name each member, so that one
    // added above and not here stops the build.
    template <class Self>
    static auto FieldsOf(Self& s)
    {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n] = s;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
    }
    auto Fields() { return FieldsOf(*this); }
    auto Fields() const { return FieldsOf(*this); }
};
// Floats compare by value: a NaN setting never equals, and so never keeps a flow.
bool operator==(const QNTempiroFlowSettings& a, const QNTempiroFlowSettings& b);
inline bool operator!=(const QNTempiroFlowSettings& a, const QNTempiroFlowSettings& b) { return !(a == b); }

class QNTempiro4Internal : public QNMem
{
public:
    QNTempiro4Internal() {}
    virtual ~QNTempiro4Internal();
    QNTempiro4Internal(const QNTempiro4Internal&) = delete;
    QNTempiro4Internal& operator=(const QNTempiro4Internal&) = delete;

    // Takes the output's size and the options; the options, the level and its size change only
    // when something compared differs (the motion-blur compensation is not compared). Returns 0.
    int SetSize(QNTempiro4* engine, QNImage* output, int inputFieldMode, float inputRate, int outputFieldMode,
                float outputRate, int motionMode, int method, float blurCompensation, int quality);
    // Takes the output's size and the quality flag without comparing anything. Returns 0.
    int ForceSize(QNTempiro4* engine, QNImage* output, int unused, int quality, int motionMode);

    // Creates missing flow images. layered = 1: the layer flows A of layers 1 and up, layer 0's
    // taken from the estimator it uses, and with a blending method every layer flow B;
    // otherwise the backward flow. Level size, 2-channel float. Raises a failed allocation.
    void AllocateLevelFlows(int layered);
    // Both single flows at the full frame size (for supplied vectors), unless both exist.
    void AllocateFullFlows();

    // The flows the render moves a layer along.
    KXImage* GetLayerFlow(int layer) const;
    KXImage* GetLayerFlowB(int layer) const;
    KXImage* GetEstimatorFlow() const;
    KXImage* GetMotionFlow() const;
    // The level-0 flow images of the estimators; null without the estimator.
    KXImage* OpticalFlowImage() const;
    KXImage* MorphFlowImage() const;

    // The estimators, made when missing at the frame size and the state's level (smallest level
    // 2 pixels), which sets *recompute. The optical flow uses guides when tracking is present and
    // masks with layers, and switches its skip-propagation option on when asked. A construction
    // error is raised. The other kind of estimator is left as it is.
    void SetUpOpticalFlow(int trackingPresent, int skipPropagation, bool* recompute);
    void SetUpMorphFlow(bool* recompute);

    // Deletes one estimator, first forgetting the flow entries that point at its own image.
    void DeleteOpticalFlow();
    void DeleteMorphFlow();

    // Drops every flow image (an estimator's own image is only forgotten) and both estimators.
    void FreeLevelImages();

    // Options a plan or render takes from the frame kinds around source time t0: different
    // kinds, or kind 3 at the earlier frame, switch motion off with the nearest frame; kind 4
    // at the earlier frame switches motion off with blending. Both without keeping flows.
    static void ApplyFrameKinds(QNTempiro4* engine, float t0, int inputFieldMode, int* motionMode, int* method,
                                int* keepFlows);

    // The planning entry behind QNTempiro4::DescribeFrameNeeds, with every argument of a render.
    int DescribeFrameNeeds(QNTempiro4* engine, QNTempiroFrameRequests* requests, float outputTime, float nextOutputTime,
                           QNImage* output, int inputFieldMode, float inputRate, int outputFieldMode, float outputRate,
                           int motionMode, int method, float blurCompensation, int quality, int trackSource,
                           int keepFlows, float backgroundSensitivity, int foregroundLayers, const float* matteShrinks,
                           const float* sensitivities);

    // The render behind QNTempiro4::Render, with every option: an interlaced second output (the
    // first's size, channels and pixel type), field modes and rates, the background sensitivity,
    // per foreground layer a matte shrink and a sensitivity, and the skip-propagation flag.
    // Returns 0 or the code that stopped it; every fetched image has been given back either way.
    int Render(QNTempiro4* engine, float outputTime, float nextOutputTime, QNImage* output, QNImage* secondOutput,
               int inputFieldMode, float inputRate, int outputFieldMode, float outputRate, int motionMode, int method,
               float blurCompensation, int quality, int trackSource, int keepFlows, float backgroundSensitivity,
               int foregroundLayers, const float* matteShrinks, const float* sensitivities,
               QNIdleAndProgressClass* progress, int skipPropagation);

    // The compare view behind QNTempiro4::RenderCompare, with the work images' pixel type.
    int RenderCompare(QNTempiro4* engine, int frame, QNImage* output, int workType, float flowScale, int quality,
                      int neighbour, int foregroundLayers, int view, int flowLoadFlag, int displayMode,
                      int trackSource, QNIdleAndProgressClass* progress, int motionMode);

    // ---- frame inputs: the subclass's images in working form ---------------------------------
    // A colour frame (tracking = 1: a tracking frame) of the frame size. With interlaced input
    // the frame number counts fields: the host is asked for frame / 2 and the wanted field is
    // kept, the other rebuilt. *out is the host's handle when the frame can be used as it is, and
    // otherwise a handle of the engine's own copy (channels in R, G, B, A order, one field);
    // either goes back through ReleaseFrame below. Returns 0, the host's non-zero answer, 5 for
    // a null or empty frame or one of another size, 1 for another failure; on failure *out is
    // null and whatever was fetched has been given back.
    int FetchFrame(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int tracking);
    // The same for the 1-channel matte of a foreground layer (no channel order to change); goes
    // back through ReleaseMatte below.
    int FetchMatte(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int layer);
    // Gives back a handle of FetchFrame or FetchMatte: the host's own through the subclass's
    // release operation, an engine copy by freeing it and giving back the host's handle it was
    // made from. Null does nothing.
    void ReleaseFrame(QNTempiro4* engine, QNImage* frame);
    void ReleaseMatte(QNTempiro4* engine, QNImage* matte);

    // Decodes the host's vectors at a frame into a flow (toward frame + 1, or frame - 1 for the
    // backward twin): *got is false when the host has none there (a null image or the answer 5);
    // otherwise the vector image (4 channels, the flow's size, else KXErr 5) has its alpha
    // limited by the matte when one is given (on a copy), is decoded with its pixels of alpha 0
    // filled, scaled per axis by GetVectorScale, and given back. Another answer of the host is
    // raised as KXErr; every raise gives the vector image back first.
    void FetchForwardVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte);
    void FetchBackwardVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte);
    // Both directions; a direction the host does not deliver is inverted from the other one
    // (KXImage::InvertFlow), and both are zero motion when the host delivers neither.
    void FetchSuppliedFlows(QNTempiro4* engine, KXImage* backward, int backwardFrame, KXImage* backwardMatte,
                            KXImage* forward, int forwardFrame, KXImage* forwardMatte,
                            QNIdleAndProgressClass* progress);

    // Feeds the tracking sets of a layer between two frames into an estimator as guides or as
    // vectors: the constraints are cleared, every point pair of every set added in full-frame
    // pixels, and finished. Frames count fields with interlaced input (the sets are asked for
    // at half the frame numbers). A non-zero answer of the host is raised as KXErr.
    void AddTrackingGuides(QNTempiro4* engine, KXOpticalFlowUChar* estimator, int layer, int frameFrom, int frameTo,
                           int inputFieldMode);
    void AddTrackingVectors(QNTempiro4* engine, KXMorphFlow* estimator, int layer, int frameFrom, int frameTo,
                            int inputFieldMode);

    // dst := src blurred along its flow by an amount limited to [-10, 20] (not finite: 0). Near
    // 0 a copy; above, the blur with transparent pixels' colour cleared; below, the blur by 0.5
    // extrapolated away from src by the amount. fine selects bilinear sampling.
    void ApplyMotionBlur(float amount, KXImage* dst, KXImage* src, KXImage* flow, uint8_t fine,
                         QNIdleAndProgressClass* progress);

    int width = 0, height = 0;  // the output's size
    int layerCount = 1;         // foreground layers + 1; the background is the last layer
    int interpolationMethod = 0;
    int level = 1;  // 0..3: motion is estimated at the frame size halved this many times
    int motionMode = 0;
    int warpMethod = 0;  // QNTempiro4::GetWarpMethod at the last size setup
    int levelWidth = 0, levelHeight = 0;
    KXOpticalFlowUChar* opticalFlow = nullptr;  // owned, created on demand
    KXMorphFlow* morphFlow = nullptr;           // owned, created on demand
    // Single flows: at the later frame toward the earlier one, and the reverse. Owned unless
    // an estimator's own image (the forward flow usually is).
    KXImage* backwardFlow = nullptr;
    KXImage* forwardFlow = nullptr;
    KXImage* layerFlowsA[kQNTempiroMaxLayers] = {};  // per layer, level size, 2-channel float
    KXImage* layerFlowsB[kQNTempiroMaxLayers] = {};
    int cachedFrame = -1;  // integer source frame below the last render's time
    int nearFrame = -1, farFrame = -1;
    // The last render's settings, and whether tracking points were present for its frames.
    QNTempiroFlowSettings keptSettings;
    uint8_t keptTrackingPresent = 0;
    // Per layer: 1 optical flow (tracking points as guides), 0 morph flow from tracking points.
    uint8_t useFlow[kQNTempiroMaxLayers] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The engine's working copies of host images lent out by the fetches and not given back yet.
    QNTempiroWorkingImage* workingImages = nullptr;

private:
    template <class Kind>
    int Fetch(QNTempiro4* engine, QNImage** out, int frame, int inputFieldMode, int which);
    template <class Kind>
    void Release(QNTempiro4* engine, QNImage* handle);
    template <class Direction>
    void FetchVectors(QNTempiro4* engine, KXImage* flow, bool* got, int frame, KXImage* matte);
    template <class Estimator>
    void AddTracking(QNTempiro4* engine, Estimator* estimator, int layer, int frameFrom, int frameTo,
                     int inputFieldMode);
    // Frees the working copies still lent out, without giving back their host handles (the
    // destructor's: the subclass may be gone by then).
    void DropWorkingImages();
    bool IsEstimatorImage(const KXImage* image) const;
    // Forgets the single and layer flow entries that point at an estimator's own image.
    void ForgetFlowImage(const KXImage* image);
    // Deletes a flow image unless it is an estimator's own, and forgets it.
    void DropFlow(KXImage*& image);
    void CreateLevelFlow(KXImage*& entry);
};
