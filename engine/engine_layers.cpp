// The layer loop of the motion-blur process: for each layer, from the back to the front, its
// coverage in both frames, its motion, its completion where front layers hid it, its blur along
// the motion, and its compositing into the output.
#include <utility>

#include "imagelib/pixel/kxlayermatte.h"
#include "engine/engine_process.h"
#include "imagelib/core/kxchannel.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/flow/kxholefill.h"
#include "imagelib/flow/kxlayercut.h"
#include "imagelib/flow/kxmorphflow.h"
#include "imagelib/flow/optical_flow.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace {

KXImage* Img(QNImage* h) { return QNImage::ImageOf(h); }

// The per-foreground-layer mattes as an array of images, indexed by layer.
void MatteImages(QNImage* const* handles, int count, KXImage** out)
{
    for (int i = 0; i < kVorlane3MaxLayers; ++i) out[i] = i < count ? Img(handles[i]) : nullptr;
}

// True when two images read the very same pixels (one buffer, one layout), such as a track frame
// fetched from the source clip.
bool SamePixels(const KXImage* a, const KXImage* b)
{
    return a == b || (a && b && a->data == b->data && a->width == b->width && a->height == b->height &&
                      a->rowBytes == b->rowBytes && a->channels == b->channels && a->pixelType == b->pixelType &&
                      a->bottomUp == b->bottomUp);
}

}  // namespace

void Vorlane3RenderLayers(Vorlane3ProcessState& ps, int f, int n, int quality, bool hasTracking, KXImage* output,
                          float white, QNIdleAndProgressClass& P)
{
    Vorlane3* engine = ps.engine;
    Vorlane3Internal* st = ps.state;
    const int lc = st->layerCount;
    const int last = engine->GetLastLayer(), first = engine->GetFirstLayer();
    if (last >= lc || first < 0) throw kKXErrInput;  // layer numbers the tables do not hold
    const int rendered = last - first + 1;
    const int w = st->width, h = st->height;

    KXImage* mattesF[kVorlane3MaxLayers];
    KXImage* mattesN[kVorlane3MaxLayers];
    MatteImages(ps.matteF, ps.foregroundLayers, mattesF);
    MatteImages(ps.matteN, ps.foregroundLayers, mattesN);
    KXImage* trackF = Img(ps.trackF);
    KXImage* trackN = Img(ps.trackN);
    KXImage* sourceF = ps.sourceF ? Img(ps.sourceF) : trackF;
    KXImage* sourceN = ps.sourceN ? Img(ps.sourceN) : (ps.sourceF ? nullptr : trackN);
    KXImagePtr& W1 = st->work[0];
    KXImagePtr& W2 = st->work[1];
    KXImagePtr& W3 = st->work[2];
    KXImagePtr& W4 = st->work[3];
    KXImagePtr& W5 = st->work[4];
    KXImagePtr& W6 = st->work[5];

    for (int l = last; l >= first; --l) {
        const int k = l - first;
        P.Idle();
        P.SetRange((float)(2 * k) / (float)(2 * rendered), (float)(2 * k + 1) / (float)(2 * rendered));

        // Coverage of the layer in both frames.
        if (lc > 1) {
            W4->SelectLayer(mattesF, l, lc, nullptr);
            P.Idle();
            W5->SelectLayer(mattesN, l, lc, nullptr);
            P.Idle();
            KXCutFrontLayers(W4.get(), mattesF, ps.shrink, l, white, st->matteScratch, P);
            KXCutFrontLayers(W5.get(), mattesN, ps.shrink, l, white, st->matteScratch, P);
        }

        // Motion.
        if (ps.useFlow[l]) {
            delete st->morphFlow;
            st->morphFlow = nullptr;
            KXOpticalFlowUChar* est = st->FlowEstimator(hasTracking ? 1 : 0, lc > 1 ? 1 : 0);
            const int ry = engine->GetRangeY() / 2;
            const int rx = engine->GetRangeX() / 2;
            st->SetFlowRange(ps.sensitivity[l], rx, ry);
            KXImage* flow = st->GetFlowImage(l);
            if (lc == 1) {
                if (hasTracking) st->AddTrackingConstraints(engine, est, l, f, n);
                est->CalculateFlow(flow, trackF, trackN, 1, 1, 0, &P, false);
            } else {
                W2->ApplyMatte(trackF, W4.get());
                P.Idle();
                W3->ApplyMatte(trackN, W5.get());
                P.Idle();
                W6->SelectLayer(mattesF, l, lc, nullptr);
                Subtract1Channel(W6.get(), W4.get());
                W6->Invert();
                P.Idle();
                est->LoadMask(W6.get(), 0, &P);
                P.Idle();
                W6->SelectLayer(mattesN, l, lc, nullptr);
                Subtract1Channel(W6.get(), W5.get());
                W6->Invert();
                P.Idle();
                est->LoadMask(W6.get(), 1, &P);
                P.Idle();
                W6->SelectLayer(mattesF, l, lc, nullptr);
                est->LoadFrame(W2.get(), W4.get(), W6.get(), 0, false, &P);
                W6->SelectLayer(mattesN, l, lc, nullptr);
                est->LoadFrame(W3.get(), W5.get(), W6.get(), 1, false, &P);
                P.Idle();
                if (hasTracking) st->AddTrackingConstraints(engine, est, l, f, n);
                est->Compute(flow, 1, 1, 0, &P);
                P.Idle();
            }
        } else {
            delete st->opticalFlow;
            st->opticalFlow = nullptr;
            st->MorphEstimator();
            const int ry = engine->GetRangeY() / 2;
            const int rx = engine->GetRangeX() / 2;
            st->SetFlowRange(ps.sensitivity[l], rx, ry);
            st->AddTrackingConstraints(engine, st->morphFlow, l, f, n);
            st->morphFlow->Compute(st->GetFlowImage(l), &P, true);
        }
        KXImage* flow = st->GetFlowImage(l);

        // The layer image: the source, or with several layers the layer completed behind the
        // layers in front of it.
        KXImage* layerImage = sourceF;
        if (lc > 1) {
            if (!sourceN) throw kKXErrInput;
            // The motion step left the matted track frames in W2 and W3; where the source frames
            // are those very pixels, the matted layer is already there.
            const bool matted = ps.useFlow[l];
            const bool sameF = matted && SamePixels(sourceF, trackF);
            const bool sameN = matted && SamePixels(sourceN, trackN);
            if (sameF) {
                std::swap(W1, W2);
            } else {
                W1->ApplyMatte(sourceF, W4.get());
            }
            P.Idle();
            if (sameN)
                std::swap(W2, W3);
            else
                W2->ApplyMatte(sourceN, W5.get());
            P.Idle();
            if (KXWarpInverse(W3.get(), W2.get(), flow, 1.0f, 1, nullptr, 1, &P) == 0) throw kKXErrInput;
            P.Idle();
            KXImage::CompositeOver(W3.get(), 0, 0, W1.get(), 0, 0, w - 1, h - 1);
            P.Idle();
            W3->Unpremultiply();
            P.Idle();
            CopyCHannelIntoCHannel(W6.get(), 0, W3.get(), 3);
            W6->Invert();
            P.Idle();
            P.CollapseRange();
            if (!st->holeFill) st->holeFill = QN_NEW KXHoleFill();
            {
                // Only the colours are filled: the fill works channel by channel and the alpha
                // is replaced below. They are filled in a three-channel view over W2's buffer,
                // which holds nothing until the blur writes it.
                KXImage colours(W2->data, w, h, W2->rowBytes, 3, W3->pixelType, W2->bottomUp);
                KXThrowIfError(colours.error);
                CopyLeadingChannels(&colours, W3.get(), 3);
                colours.FillHoles(W6.get(), &P, st->holeFill);
                CopyLeadingChannels(W3.get(), &colours, 3);
            }
            P.Idle();
            W6->SelectLayer(mattesF, l, lc, sourceF);
            CopyCHannelIntoCHannel(W3.get(), 3, W6.get(), 0);
            P.Idle();
            W3->Premultiply();
            P.Idle();
            std::swap(W1, W3);
            layerImage = W1.get();
        }

        P.SetRange((float)(2 * k + 1) / (float)(2 * rendered), (float)(2 * k + 2) / (float)(2 * rendered));

        // Blur along the motion.
        const float a = ps.amount[l];
        const int bilinear = quality == 1 ? 1 : 0;
        KXImage* target = lc == 1 ? output : W2.get();
        if (a >= 0.0f) {
            KXFlowMotionBlur(target, layerImage, flow, a, bilinear, 1, &P, false);
            P.Idle();
        } else {
            KXFlowMotionBlur(target, layerImage, flow, 0.5f, bilinear, 1, &P, false);
            P.Idle();
            KXBlendMP(target, layerImage, a);
            P.Idle();
        }

        // Compositing.
        if (lc > 1) {
            if (l == last)
                KXImage::CopyRegion(output, 0, 0, W2.get(), 0, 0, w, h);
            else
                KXImage::CompositeOver(output, 0, 0, W2.get(), 0, 0, w - 1, h - 1);
        }
    }
}
