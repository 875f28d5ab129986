// The motion path of a pass with layers: each layer's flows, its completion, its move to the
// wanted time, and the stack from back to front.
//
// Work image roles while a layer is drawn (4-channel r0..r3, 1-channel s0..s2 of the output's
// type): s0 and s1 hold the visible mattes of V and X, s2 masks and layer mattes; r2 and r3 the
// analysis images of V and X while the flows are computed, then the completed X and V images;
// r0 and r1 the matted source frames and the moved ones. Coverage mattes are 8-bit views laid
// over the 1-channel images once their own content is no longer needed.
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpeddissolve.h"
#include "imagelib/flow/kxlayercut.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/pixel/kxlayermatte.h"
#include "imagelib/retime/qntempiro4_movers.h"
#include "imagelib/retime/qntempiro4_pass.h"

namespace
{

// A 1-channel 8-bit coverage matte over the pixels of a 1-channel work image of the frame size
// (whatever its type, each row holds at least a byte per pixel).
class CoverageView : public KXImage
{
public:
    explicit CoverageView(const KXImage* over)
    {
        SetData(over->data, over->width, over->height, over->rowBytes, 1, kKXPixelU8, over->bottomUp);
    }
};

KXImage* ImageOrRaise(QNImage* handle)
{
    KXImage* img = QNImage::ImageOf(handle);
    if (!img || !img->data) throw kKXErrInput;
    return img;
}

// Everything a layer of the pass works with.
struct LayerPass {
    QNTempiro4Internal& state;
    QNTempiroPass& pass;
    QNTempiro4* engine;
    QNIdleAndProgressClass* progress;
    int layerCount;
    int width, height;
    bool motion;    // motion is estimated or supplied for this pass
    bool supplied;  // the host's vectors are the flows
    // The one-flow rule: V -> X is the flow of method 0 (else X -> V).
    bool flowVX;
    float rangeStart, rangeEnd;  // the pass's share of the progress
    KXImage* sourceV;
    KXImage* sourceX;
    KXImage* trackV;
    KXImage* trackX;
    KXImage* mattesV[kQNTempiroMaxLayers] = {};
    KXImage* mattesX[kQNTempiroMaxLayers] = {};
    KXImage* r[4] = {};
    KXImage* s[3] = {};

    // The progress moves only while flows are computed; elsewhere its range is held at a point.
    void HoldProgress()
    {
        const float at = progress->rangeEnd;
        progress->SetRange(at, at);
    }
    // Share `part` of `parts` of the pass's range.
    void ProgressShare(int part, int parts)
    {
        const float span = rangeEnd - rangeStart;
        progress->SetRange(rangeStart + span * (float)part / (float)parts,
                           rangeStart + span * (float)(part + 1) / (float)parts);
    }
};

// The visible matte of layer L at one frame: its own coverage minus every layer in front of it.
void VisibleMatte(LayerPass& lp, KXImage* visible, KXImage** mattes, int layer)
{
    visible->SelectLayer(mattes, layer, lp.layerCount, nullptr);
    KXCutFrontLayers(visible, mattes, lp.pass.shrink, layer, lp.pass.white, lp.pass.work->cutScratch, *lp.progress);
}

// The optical flow of layer L from frame R to frame O (R = V when fromV), each frame's analysis
// image masked where the layer is hidden behind the layers in front of it.
void OpticalLayerFlow(LayerPass& lp, int layer, bool fromV, KXImage* flow)
{
    KXOpticalFlowUChar* est = lp.state.opticalFlow;
    if (!est || !flow) throw kKXErrInput;
    KXImage* mask = lp.s[2];
    for (int which = 0; which < 2; ++which) {
        const bool isV = (which == 0) == fromV;
        mask->SelectLayer(isV ? lp.mattesV : lp.mattesX, layer, lp.layerCount, nullptr);
        Subtract1Channel(mask, isV ? lp.s[0] : lp.s[1]);
        mask->Invert();
        est->LoadMask(mask, which, lp.progress);
    }
    for (int which = 0; which < 2; ++which) {
        const bool isV = (which == 0) == fromV;
        est->LoadFrame(isV ? lp.r[2] : lp.r[3], isV ? lp.s[0] : lp.s[1], nullptr, which, lp.pass.flowLoadFlag != 0,
                       lp.progress);
    }
    const int from = fromV ? lp.pass.v : lp.pass.x;
    const int to = fromV ? lp.pass.x : lp.pass.v;
    if (lp.pass.trackingPresent)
        lp.state.AddTrackingGuides(lp.engine, est, layer, from, to, lp.pass.inputFieldMode);
    est->Compute(flow, 1, 1, 0, lp.progress);
}

// The morph flow of layer L from its tracking points alone.
void MorphLayerFlow(LayerPass& lp, int layer, bool fromV, KXImage* flow)
{
    KXMorphFlow* est = lp.state.morphFlow;
    if (!est || !flow) throw kKXErrInput;
    const int from = fromV ? lp.pass.v : lp.pass.x;
    const int to = fromV ? lp.pass.x : lp.pass.v;
    lp.state.AddTrackingVectors(lp.engine, est, layer, from, to, lp.pass.inputFieldMode);
    est->Compute(flow, lp.progress, true);
}

// The estimators a layer needs: layer 0's kind always (its flow is the estimator's own image),
// then the layer's own, set to the layer's sensitivity.
void SetUpEstimators(LayerPass& lp, int layer)
{
    QNTempiro4Internal& st = lp.state;
    if (st.useFlow[0])
        st.SetUpOpticalFlow(lp.pass.trackingPresent, lp.pass.skipPropagation, &lp.pass.recompute);
    else
        st.SetUpMorphFlow(&lp.pass.recompute);
    const float sensitivity = lp.pass.sensitivity[layer];
    if (st.useFlow[layer]) {
        st.SetUpOpticalFlow(lp.pass.trackingPresent, lp.pass.skipPropagation, &lp.pass.recompute);
        st.opticalFlow->SetRange(sensitivity);
    } else {
        st.SetUpMorphFlow(&lp.pass.recompute);
        st.morphFlow->SetRange(sensitivity);
    }
}

// The flows of layer L, drawn as the k-th of `drawn` layers: the layer's share of the pass's
// progress goes to its flow computations in equal consecutive parts.
void LayerFlows(LayerPass& lp, int layer, int k, int drawn)
{
    QNTempiro4Internal& st = lp.state;
    const int method = st.interpolationMethod;
    if (lp.supplied) {
        lp.ProgressShare(k, drawn);
        st.AllocateFullFlows();
        st.FetchSuppliedFlows(lp.engine, st.backwardFlow, lp.pass.x, lp.s[1], st.forwardFlow, lp.pass.v, lp.s[0],
                              lp.progress);
        lp.HoldProgress();
        return;
    }
    if (method != kQNTempiroNearestFrame && method != kQNTempiroBlend && method != kQNTempiroBlendByOcclusion) return;
    // Every branch makes the missing flow images first: with a blending method the second flow
    // must not land in the image of the first.
    st.AllocateLevelFlows(lp.pass.keepFlows);
    if (!lp.pass.recompute) return;
    const auto compute = st.useFlow[layer] ? OpticalLayerFlow : MorphLayerFlow;
    if (method == kQNTempiroNearestFrame) {
        lp.ProgressShare(k, drawn);
        compute(lp, layer, lp.flowVX, st.GetLayerFlow(layer));
    } else {
        lp.ProgressShare(2 * k, 2 * drawn);
        compute(lp, layer, false, st.GetLayerFlowB(layer));
        lp.ProgressShare(2 * k + 1, 2 * drawn);
        compute(lp, layer, true, st.GetLayerFlow(layer));
    }
    lp.HoldProgress();
}

// Rebuilds a layer image as complete colour under its frame's layer matte: colours where it is
// not opaque filled from the surroundings, then the layer matte as its alpha, premultiplied.
void Complete(LayerPass& lp, int layer, KXImage* image, KXImage** mattes, const KXImage* source)
{
    KXImage* mask = lp.s[2];
    image->Unpremultiply();
    CopyCHannelIntoCHannel(mask, 0, image, 3);
    mask->Invert();
    image->FillHoles(mask, lp.progress);
    lp.progress->Idle();
    mask->SelectLayer(mattes, layer, lp.layerCount, source);
    CopyCHannelIntoCHannel(image, 3, mask, 0);
    lp.progress->Idle();
}

}  // namespace

namespace
{

// Method 0: the nearer frame's layer, completed and moved to the wanted time. Returns the
// layer result.
KXImage* ComposeNearest(LayerPass& lp, int layer, KXImage* flow)
{
    const bool nearX = lp.pass.wA < 0.5f;
    const KXImage* source = nearX ? lp.sourceX : lp.sourceV;
    KXImage* p = lp.r[0];
    p->ApplyMatte(source, nearX ? lp.s[1] : lp.s[0]);
    Complete(lp, layer, p, nearX ? lp.mattesX : lp.mattesV, source);
    p->Premultiply();
    if (!lp.motion || !flow) return p;
    CoverageView coverage(lp.s[2]);
    const float a = nearX ? lp.pass.wA : 1.0f - lp.pass.wA;
    // A warp method the movers do not know leaves the layer where it is.
    return QNTempiroMove(lp.r[1], p, flow, a, lp.state.warpMethod, &coverage, lp.progress) ? lp.r[1] : p;
}

// Methods 1 and 2: both frames' layers completed (what front layers hid in one frame taken from
// the other frame carried over by the full flow), moved to the wanted time and mixed.
KXImage* ComposeBlend(LayerPass& lp, int layer)
{
    QNTempiro4Internal& st = lp.state;
    KXImage* fXV = lp.motion ? st.GetLayerFlowB(layer) : nullptr;
    KXImage* fVX = lp.motion ? st.GetLayerFlow(layer) : nullptr;
    const bool moving = fXV && fVX;
    const int warp = st.warpMethod;
    const float wA = lp.pass.wA, u = 1.0f - wA;
    KXImage* pv = lp.r[0];
    KXImage* px = lp.r[1];
    KXImage* cx = lp.r[2];
    KXImage* cv = lp.r[3];
    pv->ApplyMatte(lp.sourceV, lp.s[0]);
    px->ApplyMatte(lp.sourceX, lp.s[1]);
    lp.progress->Idle();
    const int x1 = lp.width - 1, y1 = lp.height - 1;
    // One frame's layer completed by the other's carried to its time and lying under it.
    // Without motion nothing is carried over: the layer lies over a cleared image.
    const auto complete = [&](KXImage* into, const KXImage* own, const KXImage* other, KXImage* gatherFlow,
                              KXImage* scatterFlow) {
        if (!moving)
            KXImage::Clear(into);
        else if (warp <= 1)
            QNTempiroGather(into, other, gatherFlow, 1.0f);
        else
            QNTempiroScatter(into, other, scatterFlow, 1.0f, lp.progress);
        KXImage::CompositeOver(into, 0, 0, own, 0, 0, x1, y1);
        lp.progress->Idle();
    };
    complete(cx, px, pv, fXV, fVX);
    complete(cv, pv, px, fVX, fXV);
    Complete(lp, layer, cv, lp.mattesV, lp.sourceV);
    Complete(lp, layer, cx, lp.mattesX, lp.sourceX);

    // The visible mattes are done with: their buffers take the coverage mattes.
    CoverageView mv(lp.s[0]), mx(lp.s[1]);
    KXImage* gv = lp.r[0];
    KXImage* gx = lp.r[1];
    if (st.interpolationMethod == kQNTempiroBlend) {
        cv->Premultiply();
        cx->Premultiply();
        if (!moving) {
            KXCrossDissolve(lp.r[0], cv, cx, u);
            return lp.r[0];
        }
        switch (warp) {
        case kQNTempiroGather:
            QNTempiroGather(gv, cv, fXV, u);
            QNTempiroGather(gx, cx, fVX, wA);
            KXCrossDissolve(cx, gv, gx, u);
            return cx;
        case kQNTempiroGatherFilled:
        case kQNTempiroScatterFilled:
            if (warp == kQNTempiroGatherFilled) {
                QNTempiroGatherCovered(gv, cv, fXV, u, &mv);
                QNTempiroGatherCovered(gx, cx, fVX, wA, &mx);
            } else {
                QNTempiroScatterCovered(gv, cv, fVX, u, &mv, lp.progress);
                QNTempiroScatterCovered(gx, cx, fXV, wA, &mx, lp.progress);
            }
            KXMatteDissolve(cx, gv, gx, u, &mv, &mx);
            mv.Max(&mx);
            QNTempiroFillUncovered(cx, &mv, lp.progress);
            return cx;
        case kQNTempiroScatter:
            QNTempiroScatter(gv, cv, fVX, u, lp.progress);
            QNTempiroScatter(gx, cx, fXV, wA, lp.progress);
            KXCrossDissolve(cx, gv, gx, u);
            return cx;
        default:
            return cv;  // no in-between image for a warp method the movers do not know
        }
    }
    // Blending by the occlusion matte. The result goes into the first scratch image, which the dissolves allow.
    KXImage* result = lp.r[0];
    if (!moving) {
        cv->Premultiply();
        cx->Premultiply();
        KXCrossDissolve(result, cv, cx, u);
        return result;
    }
    switch (warp) {
    case kQNTempiroGather:
        KXWarpedDissolve(result, cv, fVX, wA, cx, fXV, lp.r[0], lp.r[1]);
        break;
    case kQNTempiroGatherFilled:
        KXWarpedDissolveFill(result, cv, fVX, wA, cx, fXV, lp.r[0], lp.r[1], &mv, &mx);
        break;
    case kQNTempiroScatterFilled:
        KXSplattedDissolve(result, cv, fVX, wA, cx, fXV, lp.r[0], lp.r[1], &mv, &mx, lp.progress);
        break;
    case kQNTempiroScatter:
        KXSplattedDissolve(result, cv, fVX, wA, cx, fXV, lp.r[0], lp.r[1], nullptr, nullptr, lp.progress);
        break;
    default:
        break;  // the matted V frame stays, premultiplied once more below
    }
    result->Premultiply();
    return result;
}

// A frame or matte the layers are drawn from: the output's pixel type, and colour frames with
// three or four channels, so that every image operation below reads them as they are.
void CheckInput(const KXImage* img, int pixelType, bool colour)
{
    if (img->pixelType != pixelType || (colour ? img->channels != 3 && img->channels != 4 : img->channels != 1))
        throw kKXErrInput;
}

}  // namespace

void QNTempiroMotionPassLayers(QNTempiro4Internal& state, QNTempiroPass& pass)
{
    QNTempiro4* engine = pass.engine;
    QNTempiroPassImages& fetched = *pass.fetched;
    const int layerCount = state.layerCount;
    const int foreground = layerCount - 1;
    const int inputFieldMode = pass.inputFieldMode;
    if (pass.firstLayer < 0 || pass.firstLayer >= layerCount || pass.lastLayer < 0 || pass.lastLayer >= layerCount ||
        !pass.progress || !pass.output)
        throw kKXErrInput;

    // Frames: the tracking frames (the source frames unless the track source is 0), then every
    // foreground layer's mattes.
    KXThrowIfError(state.FetchFrame(engine, &fetched.trackV, pass.v, inputFieldMode, pass.trackSource != 1 ? 1 : 0));
    KXThrowIfError(state.FetchFrame(engine, &fetched.trackX, pass.x, inputFieldMode, pass.trackSource != 1 ? 1 : 0));
    if (pass.trackSource == 0) {
        KXThrowIfError(state.FetchFrame(engine, &fetched.sourceV, pass.v, inputFieldMode, 0));
        KXThrowIfError(state.FetchFrame(engine, &fetched.sourceX, pass.x, inputFieldMode, 0));
    }
    for (int j = 0; j < foreground; ++j) {
        KXThrowIfError(state.FetchMatte(engine, &fetched.matteV[j], pass.v, inputFieldMode, j));
        KXThrowIfError(state.FetchMatte(engine, &fetched.matteX[j], pass.x, inputFieldMode, j));
    }

    QNTempiroWork& work = *pass.work;
    KXImage* output = pass.output;
    LayerPass lp{state, pass, engine, pass.progress, layerCount, output->width, output->height, false, false, false,
                 0.0f, 0.0f, nullptr, nullptr, nullptr, nullptr};
    lp.trackV = ImageOrRaise(fetched.trackV);
    lp.trackX = ImageOrRaise(fetched.trackX);
    lp.sourceV = pass.trackSource == 0 ? ImageOrRaise(fetched.sourceV) : lp.trackV;
    lp.sourceX = pass.trackSource == 0 ? ImageOrRaise(fetched.sourceX) : lp.trackX;
    for (const KXImage* frame : {lp.trackV, lp.trackX, lp.sourceV, lp.sourceX})
        CheckInput(frame, output->pixelType, true);
    for (int j = 0; j < foreground; ++j) {
        lp.mattesV[j] = ImageOrRaise(fetched.matteV[j]);
        lp.mattesX[j] = ImageOrRaise(fetched.matteX[j]);
        CheckInput(lp.mattesV[j], output->pixelType, false);
        CheckInput(lp.mattesX[j], output->pixelType, false);
    }
    for (int i = 0; i < 4; ++i) lp.r[i] = work.rgba[i].get();
    for (int i = 0; i < 3; ++i) lp.s[i] = work.single[i].get();

    lp.motion = state.motionMode != kQNTempiroNoMotion && !pass.shortcut;
    lp.supplied = lp.motion && engine->UseSuppliedVectors() == 1;
    lp.flowVX = QNTempiroOneFlowFromV(pass.wA, state.warpMethod);
    const float speed = std::fabs(pass.t1 - pass.t0);
    const bool blur = QNTempiroBlurApplies(speed, pass.compensation);
    const uint8_t fine = pass.quality == 1 ? 1 : 0;

    // The pass's progress range, given back as it was when the pass ends.
    QNIdleAndProgressClass* progress = pass.progress;
    lp.rangeStart = progress->rangeStart;
    lp.rangeEnd = progress->rangeEnd;
    struct RangeRestore {
        QNIdleAndProgressClass* p;
        float start, end;
        ~RangeRestore() { p->SetRange(start, end); }
    } restore{progress, lp.rangeStart, lp.rangeEnd};
    progress->SetRange(lp.rangeStart, lp.rangeStart);
    const int drawn = pass.lastLayer >= pass.firstLayer ? pass.lastLayer - pass.firstLayer + 1 : 1;

    for (int layer = pass.lastLayer; layer >= pass.firstLayer; --layer) {
        if (lp.motion && !lp.supplied) SetUpEstimators(lp, layer);

        VisibleMatte(lp, lp.s[0], lp.mattesV, layer);
        VisibleMatte(lp, lp.s[1], lp.mattesX, layer);
        lp.r[2]->ApplyMatte(lp.trackV, lp.s[0]);
        lp.r[3]->ApplyMatte(lp.trackX, lp.s[1]);
        progress->Idle();

        if (lp.motion) LayerFlows(lp, layer, pass.lastLayer - layer, drawn);
        progress->Idle();

        KXImage* result;
        switch (state.interpolationMethod) {
        case kQNTempiroNearestFrame: {
            KXImage* flow = nullptr;
            if (lp.motion)
                flow = lp.supplied && !lp.flowVX ? state.GetLayerFlowB(layer) : state.GetLayerFlow(layer);
            result = ComposeNearest(lp, layer, flow);
            break;
        }
        case kQNTempiroBlend:
        case kQNTempiroBlendByOcclusion:
            result = ComposeBlend(lp, layer);
            break;
        default:
            result = lp.r[2];  // the analysis image of V
            break;
        }

        KXImage* motionFlow = state.GetLayerFlow(layer);
        if (blur && motionFlow) {
            KXImage* blurred = result == lp.r[3] ? lp.r[1] : lp.r[3];
            state.ApplyMotionBlur((speed - 1.0f) * pass.compensation, blurred, result, motionFlow, fine, progress);
            result = blurred;
        }

        if (layer == layerCount - 1)
            KXImage::CopyRegion(output, 0, 0, result, 0, 0, lp.width, lp.height);
        else
            KXImage::CompositeOver(output, 0, 0, result, 0, 0, lp.width - 1, lp.height - 1);
        progress->Idle();
    }
}
