// The retiming engine's state: size and option set-up, and the flow images it caches.
#include "imagelib/retime/qntempiro4_state.h"

#include "imagelib/core/kxworkimage.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"

// Full motion at 1920 x 1080 gives level 0 and the whole size with the quality flag, level 1 and
// 960 x 540 without it.
void DownsampleForMode(int motionMode, int quality, int width, int height, int* level, int* levelWidth,
                       int* levelHeight)
{
    switch (motionMode) {
    case kQNTempiroNoMotion:
    case 1:
    case 2:
        *level = 3;  // an eighth
        break;
    case kQNTempiroQuarterMotion:
        *level = 2;
        break;
    case kQNTempiroHalfMotion:
        *level = 1;
        break;
    case kQNTempiroFullMotion:
        *level = 0;
        break;
    default:
        break;  // the level passed in stays
    }
    // Level 3 is the coarsest, so modes 0 to 2 come out the same with either quality.
    if (quality == 0 && *level >= 0 && *level < 3) ++*level;
    int w = width, h = height;
    if (*level >= 1 && *level <= 3) {
        // Each halving rounds down: a width of 1083 at level 3 goes 541, 270, 135.
        for (int i = 0; i < *level; ++i) {
            w /= 2;
            h /= 2;
        }
    }
    *levelWidth = w;
    *levelHeight = h;
}

QNTempiro4Internal::~QNTempiro4Internal()
{
    FreeLevelImages();
    DropWorkingImages();
}

int QNTempiro4Internal::SetSize(QNTempiro4* engine, QNImage* output, int inputFieldMode, float inputRate,
                                int outputFieldMode, float outputRate, int newMotionMode, int method,
                                float blurCompensation, int newQuality)
{
    // A null output counts as size 0 x 0, which also makes the level size 0.
    const int w = output ? output->Width() : 0;
    const int h = output ? output->Height() : 0;
    const int warp = engine->GetWarpMethod();
    // The level size goes straight into the state; the level itself is compared first.
    int newLevel = 1;
    DownsampleForMode(newMotionMode, newQuality, w, h, &newLevel, &levelWidth, &levelHeight);
    // Quality takes part only through the level it leads to. On a match the level size written
    // above already belongs to the stored level, so returning here leaves the two consistent.
    if (w == width && h == height && inputFieldMode == engine->inputFieldMode && inputRate == engine->inputRate &&
        outputFieldMode == engine->outputFieldMode && outputRate == engine->outputRate && newMotionMode == motionMode &&
        method == interpolationMethod && newLevel == level && warp == warpMethod)
        return 0;
    // No flow image is freed for the new size here; the render's CheckKeptFlows compares the
    // estimators' size with the level size and drops what differs.
    width = w;
    height = h;
    engine->inputFieldMode = inputFieldMode;
    engine->inputRate = inputRate;
    engine->outputFieldMode = outputFieldMode;
    engine->outputRate = outputRate;
    engine->motionMode = newMotionMode;
    engine->interpolationMethod = method;
    engine->blurCompensation = blurCompensation;
    engine->quality = newQuality;
    motionMode = newMotionMode;
    interpolationMethod = method;
    warpMethod = warp;
    // Again from the stored level: a mode that keeps the level passed in takes the quality step
    // on top of the level it had.
    DownsampleForMode(newMotionMode, newQuality, w, h, &level, &levelWidth, &levelHeight);
    return 0;
}

// The motion mode only picks the level here and is not stored, so a later SetSize still compares
// against the mode of the last full setup.
int QNTempiro4Internal::ForceSize(QNTempiro4* engine, QNImage* output, int, int newQuality, int newMotionMode)
{
    width = output ? output->Width() : 0;
    height = output ? output->Height() : 0;
    engine->quality = newQuality;
    DownsampleForMode(newMotionMode, newQuality, width, height, &level, &levelWidth, &levelHeight);
    return 0;
}

KXImage* QNTempiro4Internal::OpticalFlowImage() const
{
    return opticalFlow && opticalFlow->flowPyr ? opticalFlow->flowPyr[0] : nullptr;
}

KXImage* QNTempiro4Internal::MorphFlowImage() const
{
    return morphFlow && morphFlow->flow ? morphFlow->flow[0] : nullptr;
}

bool QNTempiro4Internal::IsEstimatorImage(const KXImage* image) const
{
    // A null image also matches while either estimator is missing, so true does not prove that
    // there is an image.
    return image == OpticalFlowImage() || image == MorphFlowImage();
}

void QNTempiro4Internal::DropFlow(KXImage*& image)
{
    // This test needs the estimators still alive: once one is deleted, a pointer to its image
    // would look owned and be deleted a second time.
    if (image && !IsEstimatorImage(image)) delete image;
    image = nullptr;
}

void QNTempiro4Internal::CreateLevelFlow(KXImage*& entry)
{
    // Cleared first so that a failed allocation leaves null behind. The former image is not freed,
    // so callers pass only empty entries.
    entry = nullptr;
    entry = KXNewWorkImage(levelWidth, levelHeight, 2, kKXPixelFloat).release();
}

void QNTempiro4Internal::AllocateLevelFlows(int layered)
{
    const int layers = layerCount < kQNTempiroMaxLayers ? layerCount : kQNTempiroMaxLayers;
    if (layered != 1) {
        if (!backwardFlow) CreateLevelFlow(backwardFlow);
        return;
    }
    for (int i = layers - 1; i >= 1; --i)
        if (!layerFlowsA[i]) CreateLevelFlow(layerFlowsA[i]);
    // Borrowed, not allocated, hence the loop above stops at layer 1. The estimator must be set up
    // before this call, or the entry becomes null.
    layerFlowsA[0] = useFlow[0] ? OpticalFlowImage() : MorphFlowImage();
    if (interpolationMethod != kQNTempiroNearestFrame) {
        for (int i = 0; i < layers; ++i)
            if (!layerFlowsB[i]) CreateLevelFlow(layerFlowsB[i]);
    }
}

void QNTempiro4Internal::AllocateFullFlows()
{
    if (backwardFlow && forwardFlow) return;
    // A single leftover flow may have the level size, so the pair is made anew together.
    DropFlow(backwardFlow);
    DropFlow(forwardFlow);
    try {
        backwardFlow = KXNewWorkImage(width, height, 2, kKXPixelFloat).release();
        forwardFlow = KXNewWorkImage(width, height, 2, kKXPixelFloat).release();
    } catch (KXErr) {
        // If the second allocation fails the first is freed too, so a half-made pair never
        // remains.
        DropFlow(backwardFlow);
        DropFlow(forwardFlow);
        throw;
    }
}

KXImage* QNTempiro4Internal::GetLayerFlow(int layer) const
{
    // A backward flow marks the single-flow arrangement; without it the per-layer entries are in
    // use. In the single arrangement the estimator's image comes first, and the forward flow
    // serves when there is no such estimator.
    if (!backwardFlow) return layerFlowsA[layer];
    KXImage* own = useFlow[layer] ? OpticalFlowImage() : MorphFlowImage();
    return own ? own : forwardFlow;
}

KXImage* QNTempiro4Internal::GetLayerFlowB(int layer) const { return backwardFlow ? backwardFlow : layerFlowsB[layer]; }

KXImage* QNTempiro4Internal::GetEstimatorFlow() const
{
    if (morphFlow) return MorphFlowImage();
    if (opticalFlow) return OpticalFlowImage();
    return nullptr;
}

KXImage* QNTempiro4Internal::GetMotionFlow() const
{
    // A separate forward flow wins, then optical flow before morph flow, the reverse of the
    // preference in GetEstimatorFlow.
    if (forwardFlow) return forwardFlow;
    if (opticalFlow) return OpticalFlowImage();
    if (morphFlow) return MorphFlowImage();
    return nullptr;
}

void QNTempiro4Internal::FreeLevelImages()
{
    // The flow entries go before the estimators, because DropFlow asks the estimators which images
    // are theirs.
    for (int i = 0; i < kQNTempiroMaxLayers; ++i) {
        DropFlow(layerFlowsA[i]);
        DropFlow(layerFlowsB[i]);
    }
    DropFlow(backwardFlow);
    DropFlow(forwardFlow);
    delete opticalFlow;
    opticalFlow = nullptr;
    delete morphFlow;
    morphFlow = nullptr;
}

void QNTempiro4Internal::SetUpOpticalFlow(int trackingPresent, int skipPropagation, bool* recompute)
{
    // An existing estimator keeps the options it was built with, and *recompute stays as the
    // caller had it. A change in tracking presence takes effect only after the old one is dropped,
    // as CheckKeptFlows does.
    if (opticalFlow) return;
    opticalFlow = QN_NEW KXOpticalFlowUChar(0, width, height, level, trackingPresent, layerCount != 1 ? 1 : 0, 2);
    if (opticalFlow->error != 0) {
        // The code is copied out before the delete, and the member cleared before the throw, so
        // the next call tries again instead of finding a broken estimator.
        const KXErr e = static_cast<KXErr>(opticalFlow->error);
        delete opticalFlow;
        opticalFlow = nullptr;
        throw e;
    }
    // The skip-propagation option of the renders is the estimator's video-luma switch.
    if (skipPropagation) opticalFlow->videoLuma = true;
    *recompute = true;
}

void QNTempiro4Internal::SetUpMorphFlow(bool* recompute)
{
    if (morphFlow) return;
    morphFlow = QN_NEW KXMorphFlow(0, width, height, level, 2);
    if (morphFlow->error != 0) {
        const KXErr e = static_cast<KXErr>(morphFlow->error);
        delete morphFlow;
        morphFlow = nullptr;
        throw e;
    }
    *recompute = true;
}

void QNTempiro4Internal::ForgetFlowImage(const KXImage* image)
{
    if (!image) return;
    if (forwardFlow == image) forwardFlow = nullptr;
    // The B flows and the backward flow are not searched: the allocators here give them images of
    // their own.
    for (KXImage*& flow : layerFlowsA)
        if (flow == image) flow = nullptr;
}

void QNTempiro4Internal::DeleteOpticalFlow()
{
    // Must come before the delete: the image is found through the estimator, and an entry left
    // behind would point at freed memory.
    ForgetFlowImage(OpticalFlowImage());
    delete opticalFlow;
    opticalFlow = nullptr;
}

void QNTempiro4Internal::DeleteMorphFlow()
{
    ForgetFlowImage(MorphFlowImage());
    delete morphFlow;
    morphFlow = nullptr;
}
