#pragma once
// The retiming engine: builds the frame shown at a fractional source time from the two source
// frames around it. It knows nothing of a host: frames, mattes, the time mapping, per-layer
// settings, tracking points and supplied vectors are all asked for through the virtual
// operations below, which a host-specific subclass answers. Seven have no default; the others
// describe the plainest case (one background layer, optical flow, no tracking points, no
// supplied vectors).
//
// Calling order: construct the subclass, CreateInternal, then per output image optionally
// DescribeFrameNeeds and the render; destroy the engine when done. The virtual operations are
// called only from inside these entries, on the caller's thread.
#include <cstdint>

#include "imagelib/core/qnimage.h"

class QNTempiro4Internal;
class QNIdleAndProgressClass;

// Layers the engine handles: up to nine foreground layers (0 front-most) and the background.
const int kQNTempiroMaxLayers = 10;
// Requests of the largest plan: 4 + 2 * 9 per pass, two passes with interlaced output.
const int kQNTempiroMaxRequests = 44;

// What a request of a plan asks for.
enum QNTempiroRequestKind : int {
    kQNTempiroTrackFrame = 0,   // GetTrackFrame(frame)
    kQNTempiroSourceFrame = 1,  // GetSourceFrame(frame)
    kQNTempiroMatte = 2,        // GetMatte(frame, layer)
};

// The frames, tracking frames and mattes a render will ask for, in the order it asks.
struct QNTempiroFrameRequests {
    int32_t count;
    int32_t frameSetCode;  // 2, or 4 when a layered plan asks for tracking frames beside the source frames
    int32_t matteCount;    // 0, or 2 per foreground layer for a layered plan
    int32_t kind[kQNTempiroMaxRequests];
    int32_t frame[kQNTempiroMaxRequests];
    int32_t layer[kQNTempiroMaxRequests];  // the foreground layer of a matte, -1 for frames

    // Appends one request; a full list takes no more.
    void Append(int requestKind, int frameNumber, int layerIndex);
};

class QNTempiro4 : public QNMem
{
public:
    QNTempiro4() {}
    virtual ~QNTempiro4();
    QNTempiro4(const QNTempiro4&) = delete;
    QNTempiro4& operator=(const QNTempiro4&) = delete;

    // ---- virtual operations, in slot order -------------------------------------------------
    // Integer results are error codes (0 success) unless said otherwise. Images are lent: the
    // engine never deletes them and gives each back through its release operation.

    // The colour frame that is warped into the output.
    virtual int GetSourceFrame(QNImage** out, int frame) = 0;
    // The frame used for motion analysis when tracking frames are separate.
    virtual int GetTrackFrame(QNImage** out, int frame) = 0;
    // Gives back a frame of GetSourceFrame or GetTrackFrame.
    virtual int ReleaseFrame(QNImage* frame) = 0;
    // The 1-channel matte of a foreground layer.
    virtual int GetMatte(QNImage** out, int frame, int layer) = 0;
    virtual int ReleaseMatte(QNImage* matte) = 0;
    // The source time (in frames, fractional) shown at an output time.
    virtual int GetSourceTime(float* out, float outputTime) = 0;
    // These three answer 1 when they supply *out and 0 to keep the caller's value.
    virtual int GetBackgroundSensitivity(float* out, float outputTime);
    virtual int GetLayerSensitivity(float* out, int layer, float outputTime);
    virtual int GetLayerMatteShrink(float* out, int layer, float outputTime);
    // True: motion by optical flow (tracking points as guides); false: from tracking points alone.
    virtual void GetLayerUseFlow(bool* out, int layer, float outputTime);
    virtual void GetBackgroundUseFlow(bool* out, float outputTime);
    // Classifies a source frame: different kinds around a time, or kind 3 at the earlier
    // frame, switch motion off and show the nearest frame; kind 4 at the earlier frame
    // switches motion off and blends.
    virtual int GetFrameKind(float frame) = 0;
    // The back-most and front-most layer drawn; by default every layer.
    virtual int GetLastLayer();
    virtual int GetFirstLayer();
    // How frames move along the flow: 0 gather, 1 gather with coverage and filling,
    // 2 scatter with coverage and filling, 3 scatter.
    virtual int GetWarpMethod();
    // 1 is handed to the flow estimator's frame loading.
    virtual int GetFlowLoadFlag();
    // Sparse tracking vectors of a layer: set s holds count point pairs, (x0, y0) in frameFrom
    // and (x1, y1) in frameTo, in full-frame pixels; the arrays stay the subclass's and come
    // back through ReleaseTrackingSet.
    virtual int GetTrackingSetCount(int layer, float frameFrom, float frameTo);
    virtual int GetTrackingSet(int layer, int set, float frameFrom, float frameTo, int* count, float** x0, float** y0,
                               float** x1, float** y1);
    virtual void ReleaseTrackingSet(float* x0, float* y0, float* x1, float* y1);
    virtual void GetOverlayColor(int layer, int set, float frame, unsigned char* r, unsigned char* g, unsigned char* b);
    // 1: motion comes from the vector images below instead of being estimated.
    virtual int UseSuppliedVectors();
    // Vector images: at frame f the motion toward f - 1 (backward) or f + 1 (forward). A null
    // image or the answer 5 means no vectors at that frame; another code stops the render.
    virtual int GetBackwardVectors(QNImage** out, float* maxDisplacement, int frame);
    virtual int GetForwardVectors(QNImage** out, float* maxDisplacement, int frame);
    virtual int ReleaseBackwardVectors(QNImage* image);
    virtual int ReleaseForwardVectors(QNImage* image);
    // Factors of the decoded x and y components.
    virtual int GetVectorScale(float* sx, float* sy, int frame);
    // Answers 1 when it supplies the motion-blur compensation factor of this output.
    virtual int GetMotionBlurAmount(float* out, float outputTime);

    // ---- entries -------------------------------------------------------------------------
    // Creates the state; 0, or 1 when it cannot be allocated (the engine then has none).
    int CreateInternal();
    // Drops the cached estimators and flows.
    void ReleaseCaches();
    // A pair of frame numbers around a frame: reverse != 0 gives (frame + 1, frame) for
    // direction 1 and (frame - 1, frame) for direction 2; reverse 0 gives (frame, frame - 1) and
    // (frame, frame + 1); any other direction (frame, frame). Returns 0.
    int GetFramePair(int frame, int direction, int reverse, float* first, float* second);
    // Which frames, tracking frames and mattes a render with these arguments will ask for.
    // trackSource: 0 tracking frames beside the source frames, 1 the source frames only, 2 the
    // tracking frames for everything. Returns 0, 1 without state, 5 for a foreground layer
    // count outside 0..9, an output without image or a source time that names no frame.
    int DescribeFrameNeeds(QNTempiroFrameRequests* requests, float outputTime, float nextOutputTime, QNImage* output,
                           int motionMode, int method, float blurCompensation, int quality, int trackSource,
                           int foregroundLayers);
    // Draws every tracking set of layers max(a, b) down to min(a, b) at `frame` into a 4-channel
    // image of pixel type 0..2, in the colour GetOverlayColor names (red before the first
    // answer): one point a cross of arms 3w, two coinciding points a dot of width 4w, else the
    // polyline through the points, lines 1.5w wide. Returns 0, or the first non-zero answer of
    // GetTrackingSet. An image that does not fit draws nothing and answers 0.
    int DrawTrackingSets(QNImage* image, int layerA, int layerB, float frame, float w);
    // Marks both points of every pair of every set of a layer between two frames as single
    // pixels with full red and alpha (points outside the image are skipped); a non-zero answer
    // of GetTrackingSet is raised as KXErr.
    void MarkTrackingPoints(KXImage* image, int layer, int frameFrom, int frameTo);

    // The image at an output time into a 4-channel output of the frame size (8-bit, 16-bit or
    // float), progressive, with default rates, sensitivities and no matte shrink. keepFlows 1
    // keeps estimated flows for the next render. Returns 0, 1 without state, the host's code
    // that stopped it, or the library's error code.
    int Render(float outputTime, float nextOutputTime, QNImage* output, int motionMode, int method,
               float blurCompensation, int quality, int trackSource, int foregroundLayers, int keepFlows,
               QNIdleAndProgressClass* progress);

    // The motion between frame t and a neighbour (1 and 2 as below, 0 none), measured on the
    // tracking frames (trackSource 1: the source frames) for the background and every foreground
    // layer, into a 4-channel output of the frame size (8-bit, 16-bit or float). view 0: the
    // motion from t to t - 1 (neighbour 1) or t + 1 (2) as a vector image coded by flowScale,
    // foreground layers mixed in by their mattes. view 1: the neighbour (t + 1 for 1, t - 1 for
    // 2) moved onto frame t and composited over it, then displayMode 0 half-blends it with frame
    // t, 1 shows their luminance difference, 2 their local deviations, 3 their gradients, 4 the
    // moved neighbour alone; other views show the composite. A frame that cannot be had fills
    // the output with (0.5, 0.5, 0, 1) in view 0 and green otherwise and answers 0. Returns 0,
    // 1 without state, 5 for a foreground layer count outside 0..9 or an output that is not a
    // 4-channel image, 6 when stopped, or the library's error code. Every fetched image is given
    // back and no estimator or flow is kept.
    int RenderCompare(int frame, QNImage* output, float flowScale, int quality, int neighbour, int foregroundLayers,
                      int view, int flowLoadFlag, int displayMode, int trackSource, QNIdleAndProgressClass* progress,
                      int motionMode);
    // The same with the pixel type of the work images given: 0 8-bit, 1 16-bit, 2 float, any
    // other value the output's own.
    int RenderCompareInWorkType(int frame, QNImage* output, int workType, float flowScale, int quality, int neighbour,
                                int foregroundLayers, int view, int flowLoadFlag, int displayMode, int trackSource,
                                QNIdleAndProgressClass* progress, int motionMode);

    // ---- options, written by every render and plan before they are read -------------------
    int inputFieldMode = 0;   // 0 progressive; 1 or 2 interlaced, frame numbers count fields
    int outputFieldMode = 0;  // 0 one image per call; 1 or 2 two fields per call
    float inputRate = 0.0f;   // only validated and compared
    float outputRate = 0.0f;
    int motionMode = 0;             // 0 none; 3, 4, 5 quarter, half, full resolution; else one eighth
    int interpolationMethod = 0;    // 0 nearest frame, 1 blend, 2 blend by an occlusion matte
    int quality = 0;                // 1: one resolution step finer, fine motion-blur compensation
    float blurCompensation = 0.0f;  // extra motion blur when the output runs faster than real time

    QNTempiro4Internal* internal = nullptr;  // owned; null until CreateInternal succeeds
};
