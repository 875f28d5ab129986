// The render: an output time mapped to a source time between frames V and V + 1, the decision
// whether kept flows still hold, the passes (two with interlaced output), and the frame shown
// without motion. Everything fetched goes back to the subclass at the end of its pass, and on
// failure before the code is returned.
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxfloatarrays.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/fields/kxfields.h"
#include "imagelib/fields/kxfieldselector.h"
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
    return internal->Render(this, outputTime, nextOutputTime, output, nullptr, 0, kQNTempiroDefaultRate, 0,
                            kQNTempiroDefaultRate, motion, method, compensation, fine, trackSource, keepFlows, 1.0f,
                            foregroundLayers, shrinks, sensitivities, progress, 0);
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

void FetchOrRaise(QNTempiro4* engine, QNTempiro4Internal* state, QNImage** slot, int frame, int inputFieldMode,
                  int tracking)
{
    KXThrowIfError(state->FetchFrame(engine, slot, frame, inputFieldMode, tracking));
}

// What every pass of one render shares: the caller's options, the per-layer settings as the
// passes read them at their times, and what the passes fetch and work in.
struct RenderRun {
    QNTempiro4* engine = nullptr;
    KXImage* out = nullptr;
    KXImage* second = nullptr;  // the interlaced second output, or null
    int inputFieldMode = 0, outputFieldMode = 0;
    float inputRate = 0.0f, outputRate = 0.0f;
    float blurCompensation = 0.0f;
    int quality = 0, trackSource = 0, keepFlows = 0, skipPropagation = 0;
    int n = 0;  // foreground layers
    float white = 0.0f;
    float sensitivity[kQNTempiroMaxLayers] = {};
    float shrink[kQNTempiroMaxLayers] = {};
    QNTempiroPassImages fetched;
    QNTempiroWork work;
};

// One pass's time and the source frames around it.
struct PassTimes {
    float t0 = 0.0f, t1 = 0.0f;
    float compensation = 0.0f;
    int v = 0, x = 1;
    float wA = 1.0f;
    bool shortcut = false;
};

void GiveBack(QNTempiro4Internal& st, RenderRun& r)
{
    QNTempiroPassImages& f = r.fetched;
    st.ReleaseFrame(r.engine, f.sourceV);
    st.ReleaseFrame(r.engine, f.sourceX);
    st.ReleaseFrame(r.engine, f.trackV);
    st.ReleaseFrame(r.engine, f.trackX);
    for (int j = 0; j < kQNTempiroMaxLayers; ++j) {
        st.ReleaseMatte(r.engine, f.matteV[j]);
        st.ReleaseMatte(r.engine, f.matteX[j]);
    }
    f = QNTempiroPassImages();
}

// The host's per-layer settings at a pass's time, where it answers 1 for them; returns the
// pass's compensation factor.
float ReadPassSettings(QNTempiro4Internal& st, RenderRun& r, float passTime)
{
    QNTempiro4* engine = r.engine;
    float compensation = r.blurCompensation;
    float amount = 0.0f;
    if (engine->GetMotionBlurAmount(&amount, passTime) == 1) compensation = amount;
    for (int i = 0; i < r.n; ++i) {
        float value = 0.0f;
        if (engine->GetLayerSensitivity(&value, i, passTime) == 1) r.sensitivity[i] = value;
        if (engine->GetLayerMatteShrink(&value, i, passTime) == 1) r.shrink[i] = value;
        bool flag = true;
        engine->GetLayerUseFlow(&flag, i, passTime);
        st.useFlow[i] = flag ? 1 : 0;
    }
    float value = 0.0f;
    if (engine->GetBackgroundSensitivity(&value, passTime) == 1) r.sensitivity[r.n] = value;
    bool flag = true;
    engine->GetBackgroundUseFlow(&flag, passTime);
    st.useFlow[r.n] = flag ? 1 : 0;
    return compensation;
}

// Decides whether the pass computes its flows again, drops the kept flows that no longer hold
// and keeps this render's settings for the next one. Returns the recompute flag.
bool CheckKeptFlows(QNTempiro4Internal& st, RenderRun& r, const PassTimes& p, QNTempiroFlowSettings& now,
                    uint8_t* trackingPresent)
{
    bool recompute = false;
    if (!p.shortcut) {
        // The nearest-frame method keeps its flows while the same two frames are nearer and
        // farther; the others while V stays.
        const int nearer = p.wA >= 0.5f ? p.v : p.x;
        const int farther = p.wA >= 0.5f ? p.x : p.v;
        if (st.interpolationMethod != kQNTempiroNearestFrame)
            recompute = p.v != st.cachedFrame;
        else
            recompute = nearer != st.nearFrame || farther != st.farFrame;
        st.nearFrame = nearer;
        st.farFrame = farther;
    }
    st.cachedFrame = p.v;
    bool stale = st.motionMode == kQNTempiroNoMotion || p.shortcut || r.keepFlows == 0 || now != st.keptSettings;
    if (st.opticalFlow && (st.opticalFlow->width != st.levelWidth || st.opticalFlow->height != st.levelHeight))
        stale = true;
    if (st.morphFlow && (st.morphFlow->width != st.levelWidth || st.morphFlow->height != st.levelHeight))
        stale = true;
    if (stale) {
        st.FreeLevelImages();
        if (!p.shortcut) recompute = true;
    }
    uint8_t present = 0;
    for (int i = 0; i < st.layerCount && !present; ++i)
        if (r.engine->GetTrackingSetCount(i, (float)p.v, (float)p.x) != 0) present = 1;
    if (present != st.keptTrackingPresent) {
        st.FreeLevelImages();
        st.keptTrackingPresent = present;
    }
    st.keptSettings = now;
    *trackingPresent = present;
    return recompute;
}

// A pass without motion: the nearer frame, a cross-dissolve or a warped dissolve of V and X.
void ShowFramesAsTheyAre(QNTempiro4Internal& st, RenderRun& r, const PassTimes& p, KXImage* passOutput)
{
    FetchOrRaise(r.engine, &st, &r.fetched.sourceV, p.v, r.inputFieldMode, 0);
    FetchOrRaise(r.engine, &st, &r.fetched.sourceX, p.x, r.inputFieldMode, 0);
    const KXImage* frameV = QNImage::ImageOf(r.fetched.sourceV);
    const KXImage* frameX = QNImage::ImageOf(r.fetched.sourceX);
    switch (st.interpolationMethod) {
    case kQNTempiroNearestFrame: {
        const KXImage* nearer = p.wA >= 0.5f ? frameV : frameX;
        KXImage::CopyRegion(passOutput, 0, 0, nearer, 0, 0, nearer->width, nearer->height);
        break;
    }
    case kQNTempiroBlend:
        KXCrossDissolve(passOutput, frameV, frameX, 1.0f - p.wA);
        break;
    case kQNTempiroBlendByOcclusion:
        KXWarpedDissolve(passOutput, frameV, nullptr, p.wA, frameX, nullptr, nullptr, nullptr);
        break;
    default:
        break;  // the output stays cleared
    }
}

void RunMotionPass(QNTempiro4Internal& st, RenderRun& r, const PassTimes& p, KXImage* passOutput,
                   const QNTempiroFlowSettings& now, bool recompute, uint8_t trackingPresent,
                   QNIdleAndProgressClass* progress)
{
    // The layers drawn must exist, and motion needs a level of at least 2 x 2 pixels.
    if (now.lastLayer < 0 || now.lastLayer >= st.layerCount || now.firstLayer < 0 || now.firstLayer >= st.layerCount)
        throw kKXErrInput;
    if (st.levelWidth < 2 || st.levelHeight < 2) throw kKXErrInput;
    r.work.Make(r.out->width, r.out->height, r.out->pixelType);
    QNTempiroPass pass;
    pass.engine = r.engine;
    pass.fetched = &r.fetched;
    pass.work = &r.work;
    pass.output = passOutput;
    pass.v = p.v;
    pass.x = p.x;
    pass.wA = p.wA;
    pass.t0 = p.t0;
    pass.t1 = p.t1;
    pass.compensation = p.compensation;
    pass.recompute = recompute;
    pass.shortcut = p.shortcut;
    pass.trackingPresent = trackingPresent;
    pass.flowLoadFlag = now.flowLoadFlag;
    pass.inputFieldMode = r.inputFieldMode;
    pass.trackSource = r.trackSource;
    pass.keepFlows = r.keepFlows;
    pass.skipPropagation = r.skipPropagation;
    pass.quality = r.quality;
    pass.firstLayer = now.firstLayer;
    pass.lastLayer = now.lastLayer;
    pass.shrink = r.shrink;
    pass.sensitivity = r.sensitivity;
    pass.white = r.white;
    pass.progress = progress;
    if (st.layerCount == 1)
        QNTempiroMotionPassOneLayer(st, pass);
    else
        QNTempiroMotionPassLayers(st, pass);
}

// One pass, into the first output or the second. Returns whether it was a shortcut.
bool RenderPass(QNTempiro4Internal& st, RenderRun& r, int pass, float outputTime, float* t0, float* t1,
                QNIdleAndProgressClass* progress)
{
    QNTempiro4* engine = r.engine;
    const bool interlacedOutput = r.outputFieldMode != 0;
    KXImage* passOutput = pass == 0 ? r.out : r.second;
    const float passTime = interlacedOutput ? outputTime + 0.5f * (float)pass : outputTime;
    if (interlacedOutput) {
        *t0 = SourceTime(engine, passTime);
        *t1 = SourceTime(engine, outputTime + 0.5f * (float)(pass + 1));
    }
    PassTimes p;
    p.compensation = ReadPassSettings(st, r, passTime);
    if (r.inputFieldMode != 0) {
        *t0 *= 2.0f;  // the times then count fields
        *t1 *= 2.0f;
    }
    p.t0 = *t0;
    p.t1 = *t1;
    p.shortcut = QNTempiroIsShortcut(p.t0, p.t1, st.layerCount, r.shrink, p.compensation);
    // V is the frame at or below t0, also below 0: the weight of V stays in (0, 1].
    if (!std::isfinite(p.t1) || !QNTempiroFramesAround(p.t0, &p.v, &p.x)) throw kKXErrInput;
    p.wA = 1.0f - (float)((double)p.t0 - (double)p.v);

    QNTempiroFlowSettings now;
    now.interpolationMethod = st.interpolationMethod;
    now.motionMode = st.motionMode;
    now.warpMethod = st.warpMethod;
    now.layerCount = st.layerCount;
    now.level = st.level;
    now.inputFieldMode = r.inputFieldMode;
    now.outputFieldMode = r.outputFieldMode;
    now.inputRate = r.inputRate;
    now.outputRate = r.outputRate;
    now.lastLayer = engine->GetLastLayer();
    now.firstLayer = engine->GetFirstLayer();
    now.flowLoadFlag = engine->GetFlowLoadFlag() == 1 ? 1 : 0;
    for (int i = 0; i < kQNTempiroMaxLayers; ++i) {
        now.sensitivity[i] = r.sensitivity[i];
        now.matteShrink[i] = r.shrink[i];
    }
    uint8_t trackingPresent = 0;
    const bool recompute = CheckKeptFlows(st, r, p, now, &trackingPresent);

    const bool oneLayerDrawn = st.layerCount > 1 && now.lastLayer == now.firstLayer;
    if ((st.motionMode == kQNTempiroNoMotion || p.shortcut) && !oneLayerDrawn)
        ShowFramesAsTheyAre(st, r, p, passOutput);
    else
        RunMotionPass(st, r, p, passOutput, now, recompute, trackingPresent, progress);
    GiveBack(st, r);
    if (p.shortcut) st.FreeLevelImages();
    return p.shortcut;
}

}  // namespace

int QNTempiro4Internal::Render(QNTempiro4* engine, float outputTime, float nextOutputTime, QNImage* output,
                               QNImage* secondOutput, int inputFieldMode, float inputRate, int outputFieldMode,
                               float outputRate, int newMotionMode, int method, float blurCompensation, int newQuality,
                               int trackSource, int keepFlows, float backgroundSensitivity, int foregroundLayers,
                               const float* matteShrinks, const float* sensitivities, QNIdleAndProgressClass* progress,
                               int skipPropagation)
{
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
    RenderRun r;
    r.engine = engine;
    r.out = out;
    r.second = second;
    r.inputFieldMode = inputFieldMode;
    r.outputFieldMode = outputFieldMode;
    r.inputRate = inputRate;
    r.outputRate = outputRate;
    r.blurCompensation = blurCompensation;
    r.quality = newQuality;
    r.trackSource = trackSource;
    r.skipPropagation = skipPropagation;
    r.n = n;
    r.white = out->pixelType == kKXPixelU8 ? 255.0f : out->pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
    for (int i = 0; i < n; ++i) {
        r.sensitivity[i] = sensitivities[i];
        r.shrink[i] = matteShrinks[i];
    }
    r.sensitivity[n] = backgroundSensitivity;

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
        r.keepFlows = keepFlows;
        SetSize(engine, output, inputFieldMode, inputRate, outputFieldMode, outputRate, newMotionMode, method,
                blurCompensation, newQuality);
        if (!QNTempiroRatesUsable(inputRate, outputRate)) throw kKXErrInput;

        for (int pass = 0; pass < passes; ++pass) {
            // The passes share the bar evenly.
            child.SetRange((float)pass / (float)passes, (float)(pass + 1) / (float)passes);
            shortcut = RenderPass(*this, r, pass, outputTime, &t0, &t1, &child);
        }

        if (second)
            KXCopyFieldRows(out, second,
                            outputFieldMode == kQNTempiroLastRowFieldFirst ? kKXSecondLastRowField : kKXLastRowField);
        ReorderChannelsFromRGBA(out, output->RedPosition(), output->GreenPosition(), output->BluePosition(),
                                output->AlphaPosition());
        GiveBack(*this, r);
        if (shortcut || keepFlows == 0) FreeLevelImages();
        return 0;
    } catch (KXErr e) {
        GiveBack(*this, r);
        FreeLevelImages();
        return (int)e;
    }
}
