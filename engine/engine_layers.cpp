// The layer loop of the motion-blur process: for each layer, from the back to the front, its
// coverage in both frames, its motion, its completion where front layers hid it, its blur along
// the motion, and its compositing into the output.
#include <utility>

#include "engine/engine_image_ops.h"
#include "engine/engine_process.h"
#include "imagelib/core/kxchannel.h"
#include "imagelib/filter/flow_motion_blur.h"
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

// Removes every front layer's choked matte from a layer's coverage.
void CutFrontLayers(KXImage* coverage, KXImage** mattes, const float* shrink, int layer, float white, int w, int h,
                    QNIdleAndProgressClass& P)
{
    for (int j = layer - 1; j >= 0; --j) {
        KXImagePtr buffer = KXNewWorkImage(w, h, 1, kKXPixelFloat);
        CopyCHannelIntoCHannel(buffer.get(), 0, mattes[j], 0);
        buffer->Scale(1.0f / white);
        P.Idle();
        buffer->MatteChoke(-shrink[j]);
        P.Idle();
        RenderBlackMatte(coverage, buffer.get());
        P.Idle();
    }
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

    for (int l = last; l >= first; --l) {
        const int k = l - first;
        P.Idle();
        P.SetRange((float)(2 * k) / (float)(2 * rendered), (float)(2 * k + 1) / (float)(2 * rendered));

        // Coverage of the layer in both frames.
        if (lc > 1) {
            ps.W4->SelectLayer(mattesF, l, lc, nullptr);
            P.Idle();
            ps.W5->SelectLayer(mattesN, l, lc, nullptr);
            P.Idle();
            CutFrontLayers(ps.W4.get(), mattesF, ps.shrink, l, white, w, h, P);
            CutFrontLayers(ps.W5.get(), mattesN, ps.shrink, l, white, w, h, P);
        }

        // Motion.
        if (ps.useFlow[l]) {
            delete st->morphFlow;
            st->morphFlow = nullptr;
            if (!st->opticalFlow) {
                KXOpticalFlowUChar* est = QN_NEW KXOpticalFlowUChar(0, w, h, st->downsamplingMode,
                                                                    hasTracking ? 1 : 0, lc > 1 ? 1 : 0, 2);
                st->opticalFlow = est;
                if (est->error != 0) throw static_cast<KXErr>(est->error);
            }
            KXOpticalFlowUChar* est = st->opticalFlow;
            const int ry = engine->GetRangeY() / 2;
            const int rx = engine->GetRangeX() / 2;
            st->SetFlowRange(ps.sensitivity[l], rx, ry);
            KXImage* flow = st->GetFlowImage(l);
            if (lc == 1) {
                if (hasTracking) st->AddTrackingConstraints(engine, est, l, f, n);
                est->CalculateFlow(flow, trackF, trackN, 1, 1, 0, &P, false);
            } else {
                ps.W2->ApplyMatte(trackF, ps.W4.get());
                P.Idle();
                ps.W3->ApplyMatte(trackN, ps.W5.get());
                P.Idle();
                ps.W6->SelectLayer(mattesF, l, lc, nullptr);
                Subtract1Channel(ps.W6.get(), ps.W4.get());
                ps.W6->Invert();
                P.Idle();
                est->LoadMask(ps.W6.get(), 0, &P);
                P.Idle();
                ps.W6->SelectLayer(mattesN, l, lc, nullptr);
                Subtract1Channel(ps.W6.get(), ps.W5.get());
                ps.W6->Invert();
                P.Idle();
                est->LoadMask(ps.W6.get(), 1, &P);
                P.Idle();
                ps.W6->SelectLayer(mattesF, l, lc, nullptr);
                est->LoadFrame(ps.W2.get(), ps.W4.get(), ps.W6.get(), 0, false, &P);
                ps.W6->SelectLayer(mattesN, l, lc, nullptr);
                est->LoadFrame(ps.W3.get(), ps.W5.get(), ps.W6.get(), 1, false, &P);
                P.Idle();
                if (hasTracking) st->AddTrackingConstraints(engine, est, l, f, n);
                est->Compute(flow, 1, 1, 0, &P);
                P.Idle();
            }
        } else {
            delete st->opticalFlow;
            st->opticalFlow = nullptr;
            if (!st->morphFlow) {
                KXMorphFlow* morph = QN_NEW KXMorphFlow(0, w, h, st->downsamplingMode, 2);
                st->morphFlow = morph;
                if (morph->error != 0) throw static_cast<KXErr>(morph->error);
            }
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
            ps.W1->ApplyMatte(sourceF, ps.W4.get());
            P.Idle();
            ps.W2->ApplyMatte(sourceN, ps.W5.get());
            P.Idle();
            if (KXWarpInverse(ps.W3.get(), ps.W2.get(), flow, 1.0f, 1, nullptr, 1, &P) == 0) throw kKXErrInput;
            P.Idle();
            KXImage::CompositeOver(ps.W3.get(), 0, 0, ps.W1.get(), 0, 0, w - 1, h - 1);
            P.Idle();
            ps.W3->Unpremultiply();
            P.Idle();
            CopyCHannelIntoCHannel(ps.W6.get(), 0, ps.W3.get(), 3);
            ps.W6->Invert();
            P.Idle();
            P.CollapseRange();
            ps.W3->FillHoles(ps.W6.get(), &P);
            P.Idle();
            ps.W6->SelectLayer(mattesF, l, lc, sourceF);
            CopyCHannelIntoCHannel(ps.W3.get(), 3, ps.W6.get(), 0);
            P.Idle();
            ps.W3->Premultiply();
            P.Idle();
            std::swap(ps.W1, ps.W3);
            layerImage = ps.W1.get();
        }

        P.SetRange((float)(2 * k + 1) / (float)(2 * rendered), (float)(2 * k + 2) / (float)(2 * rendered));

        // Blur along the motion.
        const float a = ps.amount[l];
        const int bilinear = quality == 1 ? 1 : 0;
        KXImage* target = lc == 1 ? output : ps.W2.get();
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
                KXImage::CopyRegion(output, 0, 0, ps.W2.get(), 0, 0, w, h);
            else
                KXImage::CompositeOver(output, 0, 0, ps.W2.get(), 0, 0, w - 1, h - 1);
        }
    }
}
