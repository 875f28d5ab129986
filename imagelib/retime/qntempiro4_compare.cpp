// The compare view of the retiming engine: the motion between a frame and its neighbour,
// measured layer by layer as the render measures it, shown as an encoded vector image (motion
// view) or as the neighbour moved onto the frame along it, alone, half-blended with the frame or
// compared with it (compare view). Nothing is kept between calls: every call measures afresh
// and leaves only the size, level and layer count in the state.
#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/flow/kxlayercut.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/forward/kxwarpforward.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxlayermatte.h"
#include "imagelib/retime/qntempiro4_state.h"

int QNTempiro4::RenderCompare(int frame, QNImage* output, float flowScale, int fine, int neighbour,
                              int foregroundLayers, int view, int flowLoadFlag, int displayMode, int trackSource,
                              QNIdleAndProgressClass* progress, int motion)
{
    const KXImage* out = QNImage::ImageOf(output);
    int workType = 0;
    if (out && (out->pixelType == kKXPixelU16 || out->pixelType == kKXPixelFloat)) workType = out->pixelType;
    return RenderCompareInWorkType(frame, output, workType, flowScale, fine, neighbour, foregroundLayers, view,
                                   flowLoadFlag, displayMode, trackSource, progress, motion);
}

int QNTempiro4::RenderCompareInWorkType(int frame, QNImage* output, int workType, float flowScale, int fine,
                                        int neighbour, int foregroundLayers, int view, int flowLoadFlag,
                                        int displayMode, int trackSource, QNIdleAndProgressClass* progress, int motion)
{
    if (!internal) return 1;
    return internal->RenderCompare(this, frame, output, workType, flowScale, fine, neighbour, foregroundLayers, view,
                                   flowLoadFlag, displayMode, trackSource, progress, motion);
}

namespace
{

// The views: the motion as a vector image, or the neighbour moved onto the frame.
enum CompareView : int {
    kVectorView = 0,
    kCompareView = 1,
};

// How the compare view shows the moved neighbour against the frame: half-blended, by one of the
// frame comparisons (luminance difference, local deviations, gradients), or alone.
enum DisplayMode : int {
    kHalfBlend = 0,
    kLuminanceDifference = 1,
    kLocalDeviations = 2,
    kGradients = 3,
    kNeighbourAlone = 4,
};

// What one compare call has fetched; all of it goes back before the call returns.
struct CompareInputs {
    QNImage* frameA = nullptr;
    QNImage* frameB = nullptr;
    QNImage* matteA[kQNTempiroMaxLayers] = {};
    QNImage* matteB[kQNTempiroMaxLayers] = {};
};

// The frames of a fetch answer: the host's abort stops the call as an abort; any other failure
// marks a frame that could not be had.
void RaiseFetchFailure(int status)
{
    if (status == 0) return;
    throw status == kKXErrAborted ? kKXErrAborted : kKXErrTimeRange;
}

int WorkPixelType(int workType, const KXImage* output)
{
    switch (workType) {
    case 0:
        return kKXPixelU8;
    case 1:
        return kKXPixelU16;
    case 2:
        return kKXPixelFloat;
    default:
        return output->pixelType;
    }
}

bool IsWorkPixelType(int type) { return type >= kKXPixelU8 && type <= kKXPixelFloat; }

// The forward warp of the compare view: src carried along the flow into dst, pixels meeting in
// one place averaged, bilinear sampling, no mip-map.
void WarpAlong(KXImage* dst, KXImage* src, KXImage* flow, QNIdleAndProgressClass* progress)
{
    KXWarpForwardFiltered(dst, src, flow, 1, 1, 1.0f, 1, 1, 1, 1, 1, progress, nullptr, true, 1, nullptr);
}

// output := the half blend of itself with the reference. The blend takes only images of one row
// order, and a host's output may be stored bottom-up: the reference is then read through a work
// copy laid out as the output is.
void HalfBlend(KXImage* output, const KXImage* reference)
{
    if (output->bottomUp == reference->bottomUp) {
        KXBlendMP(output, reference, 0.5f);
        return;
    }
    KXImagePtr like = KXNewWorkImageLike(output);
    KXImage::CopyRegion(like.get(), 0, 0, reference, 0, 0, reference->width, reference->height);
    KXBlendMP(output, like.get(), 0.5f);
}

}  // namespace

int QNTempiro4Internal::RenderCompare(QNTempiro4* engine, int frame, QNImage* output, int workType, float flowScale,
                                      int fine, int neighbour, int foregroundLayers, int view, int flowLoadFlag,
                                      int displayMode, int trackSource, QNIdleAndProgressClass* progress, int motion)
{
    // The layer tables hold ten layers; the output is drawn as a 4-channel image of a pixel type
    // the operations below know.
    if (foregroundLayers < 0 || foregroundLayers >= kQNTempiroMaxLayers) return kKXErrInput;
    KXImage* out = QNImage::ImageOf(output);
    if (!out || !out->data || out->channels != 4 || !IsWorkPixelType(out->pixelType)) return kKXErrInput;
    const int type = WorkPixelType(workType, out);
    if (!IsWorkPixelType(type)) return kKXErrInput;

    // An estimator an earlier render left behind may have been built for another level, other
    // guides or masks: every call starts without one.
    FreeLevelImages();
    const int n = foregroundLayers;
    layerCount = n + 1;
    QNIdleAndProgressClass local(progress);
    const float white = type == kKXPixelU8 ? 255.0f : type == kKXPixelU16 ? 65535.0f : 1.0f;

    CompareInputs fetched;
    int result = 0;
    try {
        KXImage::Clear(out);
        ForceSize(engine, output, neighbour, fine, motion);

        // Frame B is the one shown (the current frame in the compare view), frame A the one
        // the motion is measured from and that is moved onto it.
        const float t = (float)frame;
        float tA = t, tB = t;
        if (view == kVectorView) {
            tB = neighbour == 1 ? t - 1.0f : neighbour == 2 ? t + 1.0f : t;
        } else {
            tA = neighbour == 1 ? t + 1.0f : neighbour == 2 ? t - 1.0f : t;
        }
        const int frameA = KXTruncInt32(tA);
        const int frameB = KXTruncInt32(tB);

        float sensitivity[kQNTempiroMaxLayers] = {};
        float shrink[kQNTempiroMaxLayers] = {};
        bool usesFlow[kQNTempiroMaxLayers];
        for (bool& u : usesFlow) u = true;
        for (int i = 0; i < n; ++i) {
            float value = 0.0f;
            if (engine->GetLayerSensitivity(&value, i, tA) == 1) sensitivity[i] = value;
            bool flag = true;
            engine->GetLayerUseFlow(&flag, i, tA);
            usesFlow[i] = flag;
            value = 0.0f;
            if (engine->GetLayerMatteShrink(&value, i, tA) == 1) shrink[i] = value;
        }
        {
            float value = 0.0f;
            if (engine->GetBackgroundSensitivity(&value, tA) == 1) sensitivity[n] = value;
            bool flag = true;
            engine->GetBackgroundUseFlow(&flag, tA);
            usesFlow[n] = flag;
        }
        int tracking = 0;
        for (int i = 0; i < layerCount && !tracking; ++i)
            if (engine->GetTrackingSetCount(i, tA, tB) != 0) tracking = 1;

        const int w = out->width, h = out->height;
        KXImagePtr work[4], matte[3];
        for (KXImagePtr& img : work) img = KXNewWorkImage(w, h, 4, type);
        for (KXImagePtr& img : matte) img = KXNewWorkImage(w, h, 1, type);
        KXImage* A0 = work[0].get();
        KXImage* A1 = work[1].get();
        KXImage* A2 = work[2].get();
        KXImage* A3 = work[3].get();
        KXImage* M0 = matte[0].get();
        KXImage* M1 = matte[1].get();
        KXImage* M2 = matte[2].get();
        KXImagePtr cutScratch;  // the front layers' mattes on the 0..1 scale, one at a time

        const int asTracking = trackSource != 1 ? 1 : 0;
        RaiseFetchFailure(FetchFrame(engine, &fetched.frameA, frameA, 0, asTracking));
        RaiseFetchFailure(FetchFrame(engine, &fetched.frameB, frameB, 0, asTracking));
        KXImage* imgA = QNImage::ImageOf(fetched.frameA);
        KXImage* imgB = QNImage::ImageOf(fetched.frameB);
        if (!imgA || !imgB) throw kKXErrTimeRange;

        KXImage* mattesA[kQNTempiroMaxLayers] = {};
        KXImage* mattesB[kQNTempiroMaxLayers] = {};
        for (int i = 0; i < n; ++i) {
            KXThrowIfError(FetchMatte(engine, &fetched.matteA[i], frameA, 0, i));
            KXThrowIfError(FetchMatte(engine, &fetched.matteB[i], frameB, 0, i));
            mattesA[i] = QNImage::ImageOf(fetched.matteA[i]);
            mattesB[i] = QNImage::ImageOf(fetched.matteB[i]);
        }

        const int lastLayer = engine->GetLastLayer();
        const int firstLayer = engine->GetFirstLayer();
        // The layers drawn index the ten-entry tables.
        if (lastLayer < 0 || lastLayer >= layerCount || firstLayer < 0 || firstLayer >= layerCount) throw kKXErrInput;
        const int processed = lastLayer - firstLayer + 1;
        const bool layered = layerCount > 1;
        const bool oneProcessed = !layered || lastLayer == firstLayer;

        for (int L = lastLayer; L >= firstLayer; --L) {
            if (layered) {
                M0->SelectLayer(mattesA, L, layerCount, nullptr);
                KXCutFrontLayers(M0, mattesA, shrink, L, white, cutScratch, local);
                M1->SelectLayer(mattesB, L, layerCount, nullptr);
                KXCutFrontLayers(M1, mattesB, shrink, L, white, cutScratch, local);
            }
            local.Idle();
            local.SetRange((float)(L - firstLayer) / (float)processed,
                           ((float)(L - firstLayer) + 0.5f) / (float)processed);

            // The motion of layer L from frame A (the estimator's frame 0) to frame B (frame 1).
            bool recompute = false;
            if (!usesFlow[L]) {
                DeleteOpticalFlow();
                SetUpMorphFlow(&recompute);
                morphFlow->SetRange(sensitivity[L]);
                AddTrackingVectors(engine, morphFlow, L, frameA, frameB, 0);
                morphFlow->Compute(GetEstimatorFlow(), &local, true);
            } else {
                DeleteMorphFlow();
                SetUpOpticalFlow(tracking, 0, &recompute);
                opticalFlow->SetRange(sensitivity[L]);
                if (!layered) {
                    if (tracking) AddTrackingGuides(engine, opticalFlow, 0, frameA, frameB, 0);
                    opticalFlow->CalculateFlow(GetEstimatorFlow(), imgA, imgB, 1, 1, 0, &local, flowLoadFlag != 0);
                } else {
                    A2->ApplyMatte(imgA, M0);
                    local.Idle();
                    A3->ApplyMatte(imgB, M1);
                    local.Idle();
                    // Masks keep out what other layers cover: 1 - (the layer's matte - its visible part).
                    M2->SelectLayer(mattesA, L, layerCount, nullptr);
                    Subtract1Channel(M2, M0);
                    M2->Invert();
                    opticalFlow->LoadMask(M2, 0, &local);
                    local.Idle();
                    M2->SelectLayer(mattesB, L, layerCount, nullptr);
                    Subtract1Channel(M2, M1);
                    M2->Invert();
                    opticalFlow->LoadMask(M2, 1, &local);
                    local.Idle();
                    opticalFlow->LoadFrame(A2, M0, mattesA[L], 0, flowLoadFlag != 0, &local);
                    local.Idle();
                    opticalFlow->LoadFrame(A3, M1, mattesB[L], 1, flowLoadFlag != 0, &local);
                    local.Idle();
                    if (tracking) AddTrackingGuides(engine, opticalFlow, L, frameA, frameB, 0);
                    opticalFlow->Compute(GetEstimatorFlow(), 1, 1, 0, &local);
                    local.Idle();
                }
            }
            KXImage* flow = GetEstimatorFlow();

            if (view == kVectorView) {
                if (L == lastLayer || !layered) {
                    out->EncodeFlowImage(flow, flowScale);
                    if (layered && lastLayer == firstLayer) CopyCHannelIntoCHannelScaled(out, 2, M0, 0);
                } else {
                    out->BlendFlowImage(flow, flowScale, mattesA[L]);
                }
                continue;
            }
            if (!layered) {
                KXImage::CopyRegion(A0, 0, 0, imgA, 0, 0, imgA->width, imgA->height);
                local.Idle();
                KXImage::CopyRegion(A1, 0, 0, imgB, 0, 0, imgB->width, imgB->height);
                local.Idle();
            } else {
                A0->ApplyMatte(imgA, M0);
                local.Idle();
                A1->ApplyMatte(imgB, M1);
                local.Idle();
            }
            if (displayMode == kNeighbourAlone && oneProcessed) {
                local.CollapseRange();
                WarpAlong(out, A0, flow, &local);
            } else {
                KXImage::CompositeOver(out, 0, 0, A1, 0, 0, w - 1, h - 1);
                local.CollapseRange();
                WarpAlong(A2, A0, flow, &local);
                KXImage::CompositeOver(out, 0, 0, A2, 0, 0, w - 1, h - 1);
            }
        }

        if (view == kCompareView) {
            const KXImage* reference = imgB;
            const bool oneOfSeveral = layered && lastLayer == firstLayer;
            if (oneOfSeveral) {
                A1->ApplyMatte(imgB, M1);
                local.Idle();
                reference = A1;
            }
            switch (displayMode) {
            case kHalfBlend:
                if (oneOfSeveral) {
                    CopyCHannelIntoCHannel(M2, 0, out, 3);
                    KXMatteDissolve(A2, out, reference, 0.5f, M2, M1);
                    KXImage::CopyRegion(out, 0, 0, A2, 0, 0, w, h);
                } else {
                    HalfBlend(out, reference);
                }
                break;
            case kLuminanceDifference:
            case kLocalDeviations:
            case kGradients:
                if (oneOfSeveral) A1->MatchAlpha(out);
                // The frame comparison numbers the luminance difference 0.
                KXThrowIfError(
                    out->CompareFrames(reference, displayMode == kLuminanceDifference ? 0 : displayMode, 0.6f));
                break;
            default:
                break;
            }
        }
    } catch (KXErr e) {
        FreeLevelImages();
        result = (int)e;
        if (e == kKXErrTimeRange) {
            // A frame that could not be had: a plain colour says so, and the call succeeds.
            if (view == kVectorView)
                out->FillRGBA(0.5f, 0.5f, 0.0f, 1.0f);
            else
                out->FillRGBA(0.0f, 1.0f, 0.0f, 1.0f);
            result = 0;
        }
    }

    if (result == 0)
        ReorderChannelsFromRGBA(out, output->RedPosition(), output->GreenPosition(), output->BluePosition(),
                                output->AlphaPosition());
    ReleaseFrame(engine, fetched.frameA);
    ReleaseFrame(engine, fetched.frameB);
    for (int i = 0; i < kQNTempiroMaxLayers; ++i) {
        ReleaseMatte(engine, fetched.matteA[i]);
        ReleaseMatte(engine, fetched.matteB[i]);
    }
    FreeLevelImages();
    return result;
}
