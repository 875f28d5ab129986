#pragma once
// One render pass that needs motion: what the render has decided and fetched, handed to the
// steps that compute the flows and compose the in-between frame.
#include <cstdint>

#include "imagelib/core/kxworkimage.h"
#include "imagelib/retime/qntempiro4_state.h"

class QNIdleAndProgressClass;

// What one pass has fetched; all of it goes back at the end of the pass or on failure.
struct QNTempiroPassImages {
    QNImage* sourceV = nullptr;
    QNImage* sourceX = nullptr;
    QNImage* trackV = nullptr;
    QNImage* trackX = nullptr;
    QNImage* matteV[kQNTempiroMaxLayers] = {};
    QNImage* matteX[kQNTempiroMaxLayers] = {};
};

// The work images of one render, made on its first motion pass and reused by every pass and
// layer; roles are exchanged by swapping the pointers, never by copying.
struct QNTempiroWork {
    KXImagePtr rgba[4];      // 4 channels, the output's pixel type, the frame size
    KXImagePtr single[3];    // 1 channel, the output's pixel type
    KXImagePtr singleFloat;  // 1 channel, float
    KXImagePtr cutScratch;   // float scratch of the visible-matte cut
    KXImagePtr coverage[2];  // 1 channel, 8-bit: what a move covered (one layer)
    // Makes the images that are missing or of another size or type. Raises a failed allocation.
    void Make(int width, int height, int pixelType);
    // The same for the coverage mattes, which only the one-layer path uses.
    void MakeCoverage(int width, int height);
};

struct QNTempiroPass {
    QNTempiro4* engine = nullptr;
    QNTempiroPassImages* fetched = nullptr;
    QNTempiroWork* work = nullptr;
    KXImage* output = nullptr;  // the pass's output: 4 channels, cleared
    int v = 0, x = 1;           // the source frames around the pass's source time (fields with
                                // interlaced input)
    float wA = 1.0f;            // the weight of V; u = 1 - wA
    float t0 = 0.0f, t1 = 0.0f; // source times of this pass and of the next output
    float compensation = 0.0f;  // the motion-blur compensation factor of the pass
    bool recompute = false;     // estimated flows are computed, else the cached ones used
    bool shortcut = false;
    uint8_t trackingPresent = 0;
    uint8_t flowLoadFlag = 0;
    int inputFieldMode = 0;
    int trackSource = 0;
    int keepFlows = 0;
    int skipPropagation = 0;
    int quality = 0;  // 1: fine motion-blur compensation
    int firstLayer = 0, lastLayer = 0;
    const float* shrink = nullptr;       // per foreground layer
    const float* sensitivity = nullptr;  // per layer, the background's last
    float white = 255.0f;                // the output type's full value
    QNIdleAndProgressClass* progress = nullptr;
};

// The one-flow rule of the nearest-frame method: true when the flow from V to X is the one
// computed (the nearer frame is gathered along it, or it is the nearer frame's own flow for
// scattering), false for X to V.
inline bool QNTempiroOneFlowFromV(float wA, int warpMethod)
{
    return (wA < 0.5f && warpMethod <= 1) || (wA >= 0.5f && warpMethod >= 2);
}

// The motion path of a pass: with one layer, and with layers composed back to front. Fetch
// failures and construction errors are raised as KXErr; everything fetched is in pass.fetched.
void QNTempiroMotionPassOneLayer(QNTempiro4Internal& state, QNTempiroPass& pass);
void QNTempiroMotionPassLayers(QNTempiro4Internal& state, QNTempiroPass& pass);
