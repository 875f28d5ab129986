// The motion path of a pass with one layer: the flows between frames V and X (supplied by the
// host, estimated by optical flow, or spread from tracking points), the frames moved along them
// to the pass's time and mixed by the interpolation method, then the motion blur that stands in
// for the playback speed.
#include <cmath>

#include "imagelib/core/qnprogress.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/retime/qntempiro4_movers.h"
#include "imagelib/retime/qntempiro4_pass.h"

namespace
{

// The forward flow becomes an estimator's own image; one the state owned goes first.
void UseAsForwardFlow(QNTempiro4Internal& state, KXImage* own)
{
    KXImage*& forward = state.forwardFlow;
    // The estimators own their images, so only a flow that belongs to neither of them and is not
    // the new one is deleted here. Setting the same image twice therefore changes nothing.
    if (forward && forward != own && forward != state.OpticalFlowImage() && forward != state.MorphFlowImage())
        delete forward;
    forward = own;
}

void Fetch(QNTempiro4Internal& state, QNTempiroPass& pass, QNImage** slot, int frame, int tracking)
{
    // A failure leaves as an exception; slots filled earlier stay in pass.fetched, where the end
    // of the pass finds them.
    KXThrowIfError(state.FetchFrame(pass.engine, slot, frame, pass.inputFieldMode, tracking));
}

void GiveBack(QNTempiro4Internal& state, QNTempiroPass& pass, QNImage** slot)
{
    // The slot is cleared before the release, so the clean-up at the end of the pass cannot
    // release the same handle a second time.
    QNImage* handle = *slot;
    *slot = nullptr;
    state.ReleaseFrame(pass.engine, handle);
}

// A share [start, end] of the pass's progress for one flow computation.
struct FlowProgress : QNIdleAndProgressClass {
    FlowProgress(QNIdleAndProgressClass* parent, float start, float end) : QNIdleAndProgressClass(parent)
    {
        SetRange(start, end);
    }
};

// The pointers are borrowed from the state or its estimators and must not be deleted through this
// struct. Only the fields the interpolation method needs are set: f for the nearest-frame method,
// the pair for the two blends.
struct Flows {
    KXImage* f = nullptr;    // the one flow of the nearest-frame method
    KXImage* fVX = nullptr;  // at V toward X
    KXImage* fXV = nullptr;  // at X toward V
};

// Optical flow between the tracking frames.
Flows EstimateOpticalFlow(QNTempiro4Internal& state, QNTempiroPass& pass, KXImage* frameV, KXImage* frameX,
                          bool recompute, float sensitivity, bool fromV)
{
    KXOpticalFlowUChar* estimator = state.opticalFlow;
    KXImage* own = state.OpticalFlowImage();
    const bool edges = pass.flowLoadFlag != 0;
    const int method = state.interpolationMethod;
    Flows flows;
    // One direction is enough here. With fromV the flow runs from V to X, otherwise from X to V,
    // and the tracking guides are added for the same pair of frames in the same order.
    if (method == kQNTempiroNearestFrame) {
        KXImage* from = fromV ? frameV : frameX;
        KXImage* to = fromV ? frameX : frameV;
        const int fromFrame = fromV ? pass.v : pass.x;
        const int toFrame = fromV ? pass.x : pass.v;
        // Without recompute nothing is calculated and the image still holding the earlier flow is
        // returned.
        if (recompute) {
            if (pass.trackingPresent)
                state.AddTrackingGuides(pass.engine, estimator, 0, fromFrame, toFrame, pass.inputFieldMode);
            estimator->SetRange(sensitivity);
            estimator->CalculateFlow(own, from, to, 1, 1, 0, pass.progress, edges);
        }
        flows.f = own;
    } else if (method == kQNTempiroBlend || method == kQNTempiroBlendByOcclusion) {
        state.AllocateLevelFlows(0);
        if (recompute) {
            {
                // The X to V flow takes the first half of the progress and goes to the state's own
                // image. The block ends this share before the one for the second half is made on
                // the same parent.
                FlowProgress share(pass.progress, 0.0f, 0.5f);
                if (pass.trackingPresent)
                    state.AddTrackingGuides(pass.engine, estimator, 0, pass.x, pass.v, pass.inputFieldMode);
                estimator->SetRange(sensitivity);
                estimator->CalculateFlow(state.backwardFlow, frameX, frameV, 1, 1, 0, &share, edges);
            }
            pass.progress->Idle();
            FlowProgress share(pass.progress, 0.5f, 1.0f);
            if (pass.trackingPresent)
                state.AddTrackingGuides(pass.engine, estimator, 0, pass.v, pass.x, pass.inputFieldMode);
            estimator->SetRange(sensitivity);
            // The V to X flow is written straight into the estimator's image, which is why the
            // other direction needed a separate one.
            estimator->CalculateFlow(own, frameV, frameX, 1, 1, 0, &share, edges);
        }
        // This runs on cached flows too, so the state's forward flow is the estimator's image
        // whether or not it was just computed.
        UseAsForwardFlow(state, own);
        flows.fVX = own;
        flows.fXV = state.backwardFlow;
    }
    return flows;
}

// Flow spread from the tracking points alone.
Flows EstimateMorphFlow(QNTempiro4Internal& state, QNTempiroPass& pass, bool recompute, float sensitivity,
                        bool fromV)
{
    // Follows the same order as the optical flow estimate, but Compute gets no frames: the
    // tracking vectors are its input, so they are added before each computation without asking
    // trackingPresent.
    KXMorphFlow* estimator = state.morphFlow;
    KXImage* own = state.MorphFlowImage();
    const int method = state.interpolationMethod;
    Flows flows;
    if (method == kQNTempiroNearestFrame) {
        if (recompute) {
            state.AddTrackingVectors(pass.engine, estimator, 0, fromV ? pass.v : pass.x, fromV ? pass.x : pass.v,
                                     pass.inputFieldMode);
            estimator->SetRange(sensitivity);
            estimator->Compute(own, pass.progress, true);
        }
        flows.f = own;
    } else if (method == kQNTempiroBlend || method == kQNTempiroBlendByOcclusion) {
        state.AllocateLevelFlows(0);
        if (recompute) {
            {
                FlowProgress share(pass.progress, 0.0f, 0.5f);
                state.AddTrackingVectors(pass.engine, estimator, 0, pass.x, pass.v, pass.inputFieldMode);
                estimator->SetRange(sensitivity);
                estimator->Compute(state.backwardFlow, &share, true);
            }
            pass.progress->Idle();
            FlowProgress share(pass.progress, 0.5f, 1.0f);
            state.AddTrackingVectors(pass.engine, estimator, 0, pass.v, pass.x, pass.inputFieldMode);
            estimator->SetRange(sensitivity);
            estimator->Compute(own, &share, true);
        }
        UseAsForwardFlow(state, own);
        flows.fVX = own;
        flows.fXV = state.backwardFlow;
    }
    return flows;
}

// The in-between image by method and warp method; any other pair leaves the output as it is.
void Compose(QNTempiroPass& pass, int method, int warpMethod, const Flows& flows, const KXImage* V,
             const KXImage* X)
{
    // P receives the moved V and Q the moved X, with mP and mQ as their coverage. These are raw
    // pointers into the work images, so both sets must have been made before this call and must
    // not be remade during it.
    KXImage* out = pass.output;
    QNTempiroWork& work = *pass.work;
    KXImage* P = work.rgba[0].get();
    KXImage* Q = work.rgba[1].get();
    KXImage* mP = work.coverage[0].get();
    KXImage* mQ = work.coverage[1].get();
    const float wA = pass.wA;
    const float u = 1.0f - wA;
    QNIdleAndProgressClass* progress = pass.progress;
    switch (method) {
    // The frame is moved by its distance from the wanted time. With wA = 0.25 that time is three
    // quarters of the way to X, so X moves by 0.25 of the flow; with wA = 0.75 V moves by u =
    // 0.25.
    case kQNTempiroNearestFrame:
        // The nearer frame moved alone; ties go to V.
        if (wA < 0.5f)
            QNTempiroMove(out, X, flows.f, wA, warpMethod, mP, progress);
        else
            QNTempiroMove(out, V, flows.f, u, warpMethod, mP, progress);
        break;
    case kQNTempiroBlend:
        switch (warpMethod) {
        case kQNTempiroGather:
            // A gather looks back from the output, so V is read along the X to V flow and X along
            // the V to X flow. For a shift of 8 pixels from V to X and wA = 0.75, V is read at x -
            // 2 (0.25 * -8) and X at x + 6 (0.75 * 8).
            QNTempiroGather(P, V, flows.fXV, u);
            QNTempiroGather(Q, X, flows.fVX, wA);
            KXCrossDissolve(out, P, Q, u);
            break;
        case kQNTempiroGatherFilled:
            QNTempiroGatherCovered(P, V, flows.fXV, u, mP);
            QNTempiroGatherCovered(Q, X, flows.fVX, wA, mQ);
            // The opaque dissolve works on the engine's R, G, B, A order: alpha last.
            if (pass.skipPropagation == 1)
                KXOpaqueDissolveRGBA(out, P, Q, u, mP, mQ);
            else
                KXMatteDissolve(out, P, Q, u, mP, mQ);
            // The maximum marks pixels that either frame covered, so only those missed by both are
            // filled. It has to follow the dissolve, which still needs mP as the matte of V alone.
            mP->Max(mQ);
            QNTempiroFillUncovered(out, mP, progress);
            break;
        case kQNTempiroScatterFilled:
            // A scatter carries source pixels forward, so each frame uses the flow that starts at
            // itself, the opposite pairing to the gather. In the 8 pixel example V is pushed by 2
            // and X by -6.
            QNTempiroScatterCovered(P, V, flows.fVX, u, mP, progress);
            QNTempiroScatterCovered(Q, X, flows.fXV, wA, mQ, progress);
            KXMatteDissolve(out, P, Q, u, mP, mQ);
            mP->Max(mQ);
            QNTempiroFillUncovered(out, mP, progress);
            break;
        case kQNTempiroScatter:
            QNTempiroScatter(P, V, flows.fVX, u, progress);
            QNTempiroScatter(Q, X, flows.fXV, wA, progress);
            KXCrossDissolve(out, P, Q, u);
            break;
        default:
            break;
        }
        break;
    case kQNTempiroBlendByOcclusion:
        switch (warpMethod) {
        case kQNTempiroGather:
            // The calls of this method move and mix in one step, so P and Q stay unused. They take
            // wA, the weight of V, where the dissolves above take u, the weight of X.
            KXWarpedDissolve(out, V, flows.fVX, wA, X, flows.fXV, nullptr, nullptr);
            break;
        case kQNTempiroGatherFilled:
            KXWarpedDissolveFill(out, V, flows.fVX, wA, X, flows.fXV, nullptr, nullptr, mP, mQ);
            break;
        case kQNTempiroScatterFilled:
            KXSplattedDissolve(out, V, flows.fVX, wA, X, flows.fXV, nullptr, nullptr, mP, mQ, progress);
            break;
        case kQNTempiroScatter:
            KXSplattedDissolve(out, V, flows.fVX, wA, X, flows.fXV, nullptr, nullptr, nullptr, nullptr, progress);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace

// Works in a fixed order: flows, then the frames to move, then the composed image, then the blur
// on top of it. The rgba work images must already exist at the output's size, since only the
// coverage mattes are made here.
void QNTempiroMotionPassOneLayer(QNTempiro4Internal& state, QNTempiroPass& pass)
{
    QNTempiro4* engine = pass.engine;
    QNTempiroPassImages& fetched = *pass.fetched;
    QNIdleAndProgressClass* progress = pass.progress;
    const int method = state.interpolationMethod;
    const int warpMethod = state.warpMethod;
    // The background is the last layer, so with one layer this is index 0 of the per-layer tables.
    const int background = state.layerCount - 1;
    const float sensitivity = pass.sensitivity[background];
    const bool fromV = QNTempiroOneFlowFromV(pass.wA, warpMethod);
    const bool supplied = engine->UseSuppliedVectors() == 1;
    // A local copy, because the estimator set-up receives its address and may change it; the pass
    // keeps its own value.
    bool recompute = pass.recompute;

    // Flows, and the frames they are computed on.
    Flows flows;
    if (supplied) {
        // The host's vectors are fetched on every render: they are never kept.
        state.AllocateFullFlows();
        state.FetchSuppliedFlows(engine, state.backwardFlow, pass.x, nullptr, state.forwardFlow, pass.v, nullptr,
                                 progress);
        // Both directions are fetched whatever the method, so the single flow is just a choice
        // between them by the rule the estimators also follow.
        flows.f = fromV ? state.forwardFlow : state.backwardFlow;
        flows.fVX = state.forwardFlow;
        flows.fXV = state.backwardFlow;
    } else {
        const bool opticalFlow = state.useFlow[background] != 0;
        if (opticalFlow) {
            // Only the estimator in use is kept: the other one is deleted before this one is set
            // up.
            state.DeleteMorphFlow();
            state.SetUpOpticalFlow(pass.trackingPresent, pass.skipPropagation, &recompute);
        } else {
            state.DeleteOpticalFlow();
            state.SetUpMorphFlow(&recompute);
        }
        // With trackSource 1 the flow is computed on the source frames themselves, so they are
        // fetched with the tracking flag off.
        const int tracking = pass.trackSource != 1 ? 1 : 0;
        Fetch(state, pass, &fetched.trackV, pass.v, tracking);
        Fetch(state, pass, &fetched.trackX, pass.x, tracking);
        progress->Idle();
        if (opticalFlow)
            flows = EstimateOpticalFlow(state, pass, QNImage::ImageOf(fetched.trackV), QNImage::ImageOf(fetched.trackX),
                                        recompute, sensitivity, fromV);
        else
            flows = EstimateMorphFlow(state, pass, recompute, sensitivity, fromV);
    }
    progress->Idle();

    // The frames moved: the tracking frames serve unless the source frames are wanted apart.
    const bool ownSourceFrames = pass.trackSource == 0 || supplied || !fetched.trackV || !fetched.trackX;
    // The tracking frames go back before the source frames are fetched, so this path does not hold
    // both pairs at once. With supplied vectors no tracking frames were fetched, and this is the
    // only place the frames come from.
    if (ownSourceFrames) {
        GiveBack(state, pass, &fetched.trackV);
        GiveBack(state, pass, &fetched.trackX);
        Fetch(state, pass, &fetched.sourceV, pass.v, 0);
        Fetch(state, pass, &fetched.sourceX, pass.x, 0);
    }
    const KXImage* V = QNImage::ImageOf(ownSourceFrames ? fetched.sourceV : fetched.trackV);
    const KXImage* X = QNImage::ImageOf(ownSourceFrames ? fetched.sourceX : fetched.trackX);
    progress->Idle();

    // Has to come before Compose, which takes the coverage pointers on entry.
    pass.work->MakeCoverage(pass.output->width, pass.output->height);
    Compose(pass, method, warpMethod, flows, V, X);
    progress->Idle();

    // Faster playback than the source blurs along the motion, slower sharpens away from it.
    const float speed = std::fabs(pass.t1 - pass.t0);
    // Asked for only after the flows have been settled above; if there is none, the composed image
    // stays as it is.
    KXImage* motionFlow = state.GetMotionFlow();
    if (QNTempiroBlurApplies(speed, pass.compensation) && motionFlow) {
        KXImage* blurred = pass.work->rgba[2].get();
        // The amount is zero at normal speed and signed around it: source times 1 and 3 give speed
        // 2 and, with compensation 0.5, an amount of 0.5, while speed 0.5 gives -0.25. The result
        // goes to a third work image because the output is the input here, and is then copied
        // back.
        state.ApplyMotionBlur((speed - 1.0f) * pass.compensation, blurred, pass.output, motionFlow,
                              pass.quality == 1 ? 1 : 0, progress);
        KXImage::CopyRegion(pass.output, 0, 0, blurred, 0, 0, blurred->width, blurred->height);
        progress->Idle();
    }
}
