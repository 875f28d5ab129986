// The render: an output time mapped to a source time between frames V and V + 1, the decision
// whether cached flows still hold, the passes (two with interlaced output), and the frame shown
// without motion. Everything fetched goes back to the subclass at the end of its pass, and on
// failure before the code is returned.
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxfloatarrays.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/retime/qntempiro4_pass.h"

int QNTempiro4::Render(float outputTime, float nextOutputTime, QNImage* output, int motion, int method,
                       float compensation, int fine, int trackSource, int foregroundLayers, int keepFlows,
                       QNIdleAndProgressClass* progress)
{
    if (!internal) return 1;
    if (foregroundLayers < 0 || foregroundLayers >= kQNTempiroMaxLayers) return kKXErrInput;
    float shrinks[kQNTempiroMaxLayers] = {};
    float sensitivities[kQNTempiroMaxLayers];
    for (float& s : sensitivities) s = 1.0f;
    return internal->Render(this, outputTime, nextOutputTime, output, nullptr, 0, 30.0f, 0, 30.0f, motion, method,
                            compensation, fine, trackSource, keepFlows, 1.0f, foregroundLayers, shrinks,
                            sensitivities, progress, 0);
}

namespace
{

// A source time of the host's: not finite names no frame.
float SourceTime(QNTempiro4* engine, float outputTime)
{
    float t = 0.0f;
    KXThrowIfError(engine->GetSourceTime(&t, outputTime));
    if (!std::isfinite(t)) throw kKXErrInput;
    return t;
}

bool IsRenderOutput(const KXImage* img)
{
    return img && img->channels == 4 && img->pixelType >= kKXPixelU8 && img->pixelType <= kKXPixelFloat;
}

void FetchOrRaise(QNTempiro4* engine, QNTempiro4Internal* state, QNImage** slot, int frame, int inputFieldMode, int tracking)
{
    KXThrowIfError(state->FetchFrame(engine, slot, frame, inputFieldMode, tracking));
}

}  // namespace

int QNTempiro4Internal::Render(QNTempiro4* engine, float outputTime, float nextOutputTime, QNImage* output,
                               QNImage* secondOutput, int inputFieldMode, float inputRate, int outputFieldMode,
                               float outputRate, int newMotionMode, int method, float blurCompensation, int newQuality,
                               int trackSource, int keepFlows, float backgroundSensitivity, int foregroundLayers,
                               const float* matteShrinks, const float* sensitivities, QNIdleAndProgressClass* progress,
                               int skipPropagation)
{
    // The layer tables hold ten layers.
    if (foregroundLayers < 0 || foregroundLayers >= kQNTempiroMaxLayers) return kKXErrInput;
    const int n = foregroundLayers;
    if (n > 0 && (!matteShrinks || !sensitivities)) return kKXErrInput;
    // Everything the passes write goes into the outputs as 4-channel images of a type the
    // dissolves know; an interlaced second output takes the first's field rows.
    KXImage* out = QNImage::ImageOf(output);
    if (!IsRenderOutput(out)) return kKXErrInput;
    KXImage* second = nullptr;
    if (outputFieldMode != 0) {
        second = QNImage::ImageOf(secondOutput);
        if (!IsRenderOutput(second) || second->width != out->width || second->height != out->height ||
            second->pixelType != out->pixelType)
            return kKXErrInput;
    }

    layerCount = n + 1;
    if (IsEstimatorImage(forwardFlow)) forwardFlow = nullptr;
    QNIdleAndProgressClass child(progress);
    const float white = out->pixelType == kKXPixelU8 ? 255.0f : out->pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
    float sensitivity[kQNTempiroMaxLayers] = {};
    float shrink[kQNTempiroMaxLayers] = {};
    for (int i = 0; i < n; ++i) {
        sensitivity[i] = sensitivities[i];
        shrink[i] = matteShrinks[i];
    }
    sensitivity[n] = backgroundSensitivity;

    QNTempiroPassImages fetched;
    QNTempiroWork work;
    const auto giveBack = [&]() {
        ReleaseFrame(engine, fetched.sourceV);
        ReleaseFrame(engine, fetched.sourceX);
        ReleaseFrame(engine, fetched.trackV);
        ReleaseFrame(engine, fetched.trackX);
        for (int j = 0; j < kQNTempiroMaxLayers; ++j) {
            ReleaseMatte(engine, fetched.matteV[j]);
            ReleaseMatte(engine, fetched.matteX[j]);
        }
        fetched = QNTempiroPassImages();
    };

    bool shortcut = false;
    try {
        KXImage::Clear(out);
        if (second) KXImage::Clear(second);
        const int passes = outputFieldMode != 0 ? 2 : 1;
        for (uint8_t& u : useFlow) u = 1;
        if (engine->UseSuppliedVectors() == 1) keepFlows = 0;
        float t0 = SourceTime(engine, outputTime);
        float t1 = SourceTime(engine, nextOutputTime);
        ApplyFrameKinds(engine, t0, inputFieldMode, &newMotionMode, &method, &keepFlows);
        SetSize(engine, output, inputFieldMode, inputRate, outputFieldMode, outputRate, newMotionMode, method,
                blurCompensation, newQuality);
        if (!(outputRate >= 0.01f) || !(inputRate > 0.01f)) throw kKXErrInput;

        for (int pass = 0; pass < passes; ++pass) {
            KXImage* passOutput = pass == 0 ? out : second;
            // The passes share the bar evenly.
            child.SetRange((float)pass / (float)passes, (float)(pass + 1) / (float)passes);
            const float passTime = outputFieldMode != 0 ? outputTime + 0.5f * (float)pass : outputTime;
            if (outputFieldMode != 0) {
                t0 = SourceTime(engine, passTime);
                t1 = SourceTime(engine, outputTime + 0.5f * (float)(pass + 1));
            }
            float compensation = blurCompensation;
            float amount = 0.0f;
            if (engine->GetMotionBlurAmount(&amount, passTime) == 1) compensation = amount;
            for (int i = 0; i < n; ++i) {
                float value = 0.0f;
                if (engine->GetLayerSensitivity(&value, i, passTime) == 1) sensitivity[i] = value;
                if (engine->GetLayerMatteShrink(&value, i, passTime) == 1) shrink[i] = value;
                bool flag = true;
                engine->GetLayerUseFlow(&flag, i, passTime);
                useFlow[i] = flag ? 1 : 0;
            }
            {
                float value = 0.0f;
                if (engine->GetBackgroundSensitivity(&value, passTime) == 1) sensitivity[n] = value;
                bool flag = true;
                engine->GetBackgroundUseFlow(&flag, passTime);
                useFlow[n] = flag ? 1 : 0;
            }
            if (inputFieldMode != 0) {
                t0 *= 2.0f;  // the times then count fields
                t1 *= 2.0f;
            }
            shortcut = QNTempiroIsShortcut(t0, t1, layerCount, shrink, compensation);
            // V is the frame at or below t0, also below 0: the weight of V stays in (0, 1].
            int v, x;
            if (!std::isfinite(t1) || !QNTempiroFramesAround(t0, &v, &x)) throw kKXErrInput;
            const float wA = 1.0f - (float)((double)t0 - (double)v);

            // Whether cached flows may be used again.
            bool recompute = false;
            if (!shortcut) {
                const int nearer = wA >= 0.5f ? v : x;
                const int farther = wA >= 0.5f ? x : v;
                if (interpolationMethod != 0)
                    recompute = v != cachedFrame;
                else
                    recompute = nearer != nearFrame || farther != farFrame;
                nearFrame = nearer;
                farFrame = farther;
            }
            cachedFrame = v;
            const int lastLayer = engine->GetLastLayer();
            const int firstLayer = engine->GetFirstLayer();
            const uint8_t flowLoadFlag = engine->GetFlowLoadFlag() == 1 ? 1 : 0;
            bool stale = motionMode == 0 || shortcut || keepFlows == 0 ||
                         interpolationMethod != previousInterpolationMethod || motionMode != previousMotionMode ||
                         warpMethod != previousWarpMethod || layerCount != previousLayerCount ||
                         level != previousLevel || inputFieldMode != previousInputFieldMode ||
                         outputFieldMode != previousOutputFieldMode || inputRate != previousInputRate ||
                         outputRate != previousOutputRate || lastLayer != previousLastLayer ||
                         firstLayer != previousFirstLayer || flowLoadFlag != previousFlowLoadFlag ||
                         FloatArraysDiffer(sensitivity, sensitivityCache, layerCount) ||
                         FloatArraysDiffer(shrink, matteShrinkCache, n);
            if (opticalFlow && (opticalFlow->width != levelWidth || opticalFlow->height != levelHeight)) stale = true;
            if (morphFlow && (morphFlow->width != levelWidth || morphFlow->height != levelHeight)) stale = true;
            if (stale) {
                FreeLevelImages();
                if (!shortcut) recompute = true;
            }
            uint8_t trackingPresent = 0;
            for (int i = 0; i < layerCount && !trackingPresent; ++i)
                if (engine->GetTrackingSetCount(i, (float)v, (float)x) != 0) trackingPresent = 1;
            if (trackingPresent != previousTrackingPresent) {
                FreeLevelImages();
                previousTrackingPresent = trackingPresent;
            }
            previousInterpolationMethod = interpolationMethod;
            previousMotionMode = motionMode;
            previousInputFieldMode = inputFieldMode;
            previousOutputFieldMode = outputFieldMode;
            previousInputRate = inputRate;
            previousOutputRate = outputRate;
            previousLevel = level;
            previousLayerCount = layerCount;
            previousWarpMethod = warpMethod;
            previousLastLayer = lastLayer;
            previousFirstLayer = firstLayer;
            previousFlowLoadFlag = flowLoadFlag;
            for (int i = 0; i < kQNTempiroMaxLayers; ++i) {
                sensitivityCache[i] = sensitivity[i];
                matteShrinkCache[i] = shrink[i];
            }

            const bool oneLayerDrawn = layerCount > 1 && lastLayer == firstLayer;
            if ((motionMode == 0 || shortcut) && !oneLayerDrawn) {
                FetchOrRaise(engine, this, &fetched.sourceV, v, inputFieldMode, 0);
                FetchOrRaise(engine, this, &fetched.sourceX, x, inputFieldMode, 0);
                const KXImage* frameV = QNImage::ImageOf(fetched.sourceV);
                const KXImage* frameX = QNImage::ImageOf(fetched.sourceX);
                switch (interpolationMethod) {
                case 0: {
                    const KXImage* nearer = wA >= 0.5f ? frameV : frameX;
                    KXImage::CopyRegion(passOutput, 0, 0, nearer, 0, 0, nearer->width, nearer->height);
                    break;
                }
                case 1:
                    KXCrossDissolve(passOutput, frameV, frameX, 1.0f - wA);
                    break;
                case 2:
                    KXWarpedDissolve(passOutput, frameV, nullptr, wA, frameX, nullptr, nullptr, nullptr);
                    break;
                default:
                    break;  // the output stays cleared
                }
            } else {
                // The layers drawn must exist, and motion needs a level of at least 2 x 2 pixels.
                if (lastLayer < 0 || lastLayer >= layerCount || firstLayer < 0 || firstLayer >= layerCount)
                    throw kKXErrInput;
                if (levelWidth < 2 || levelHeight < 2) throw kKXErrInput;
                work.Make(out->width, out->height, out->pixelType);
                QNTempiroPass p;
                p.engine = engine;
                p.fetched = &fetched;
                p.work = &work;
                p.output = passOutput;
                p.v = v;
                p.x = x;
                p.wA = wA;
                p.t0 = t0;
                p.t1 = t1;
                p.compensation = compensation;
                p.recompute = recompute;
                p.shortcut = shortcut;
                p.trackingPresent = trackingPresent;
                p.flowLoadFlag = flowLoadFlag;
                p.inputFieldMode = inputFieldMode;
                p.trackSource = trackSource;
                p.keepFlows = keepFlows;
                p.skipPropagation = skipPropagation;
                p.quality = newQuality;
                p.firstLayer = firstLayer;
                p.lastLayer = lastLayer;
                p.shrink = shrink;
                p.sensitivity = sensitivity;
                p.white = white;
                p.progress = &child;
                if (layerCount == 1)
                    QNTempiroMotionPassOneLayer(*this, p);
                else
                    QNTempiroMotionPassLayers(*this, p);
            }
            giveBack();
            if (shortcut) FreeLevelImages();
        }

        if (second) KXCopyFieldRows(out, second, outputFieldMode == 1 ? 3 : 2);
        ReorderChannelsFromRGBA(out, output->RedPosition(), output->GreenPosition(), output->BluePosition(),
                                output->AlphaPosition());
        giveBack();
        if (shortcut || keepFlows == 0) FreeLevelImages();
        return 0;
    } catch (KXErr e) {
        giveBack();
        FreeLevelImages();
        return (int)e;
    }
}
