// The morph flow's computation: reduce the accumulated vectors into a pyramid, then fill each
// level from the coarser one and pull it toward the vectors, from the start level down to 0.
#include <algorithm>
#include <cmath>
#include <memory>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/flow/kxmorphflow.h"

void KXMorphFlow::Clear()
{
    if (!vectors) return;
    for (int l = 0; l < levels; ++l) {
        KXImage::Clear(vectors[l]);
        KXImage::Clear(weights[l]);
    }
}

void KXMorphFlow::Compute(KXImage* output, QNIdleAndProgressClass* progress, bool splat)
{
    if (!vectors) return;
    QNIdleAndProgressClass child(progress);

    // Reduce: each level's sums are blurred (in the scratch of the finer level) and resized.
    for (int l = 1; l <= levels; ++l) {
        KXImage* v = vectors[l - 1];
        KXImage::CopyRegion(flow[l - 1], 0, 0, v, 0, 0, v->width, v->height);
        flow[l - 1]->BlurBinomial5();
        vectors[l]->ResampleFrom(flow[l - 1]);
        KXImage* w = weights[l - 1];
        KXImage::CopyRegion(weightScratch[l - 1], 0, 0, w, 0, 0, w->width, w->height);
        weightScratch[l - 1]->BlurBinomial5();
        weights[l]->ResampleFrom(weightScratch[l - 1]);
    }

    // Start level: the range scales how coarse the computation starts; a partial level scales
    // the start level's flow.
    const float L = (float)(levels + std::log((double)range * (double)range) / std::log(2.0));
    int s;
    float fraction;
    if (!(L >= 0.0f)) {  // below 0, or no number at all
        s = 0;
        fraction = 0.0f;
    } else if (L >= (float)levels) {
        s = levels - 1;
        fraction = 1.0f;
    } else {
        s = KXFloorInt32(L);
        fraction = L - (float)s;
    }
    startLevel = s;
    double total = 0.0;
    for (int l = s; l >= 0; --l) total += (double)flow[l]->width * flow[l]->height;
    double done = 0.0;

    KXImage::Clear(flow[s]);
    for (int l = s; l >= 0; --l) {
        if (splat) {
            std::unique_ptr<KXImage> T;
            if (l > 0) {
                T.reset(QN_NEW KXImage(1, flow[l]->width, flow[l]->height, 1, kKXPixelFloat, 0));
                KXImage::Clear(weights[l]);
                KXImage::Clear(T.get());
                KXImage::Clear(vectors[l]);
                Splat(l, T.get());
            }
            child.Idle();
            if (l == s) {
                NormalizeIntoFlow(l);
                flow[l]->BlurGaussian(5.0f, 0);
                child.Idle();
            }
            if (l == 0) {
                NormalizeIntoFlow(0);
                flow[0]->BlurGaussian(5.0f, 0);
                NormalizeIntoFlow(0);
            } else {
                T->BlurGaussian(1.95f, 0);
                vectors[l]->BlurGaussian(1.95f, 0);
                child.Idle();
                weights[l]->BlurGaussian(1.95f, 0);
                child.Idle();
                DivideByWeight(l, T.get());
                T->Scale(2.0f);
                for (int i = 0; i < iterations; ++i) {
                    for (int k = 0; k < 2; ++k) {
                        Blend(l, T.get());
                        child.Idle();
                    }
                    flow[l]->BlurGaussian(2.5f, 0);
                }
            }
        } else {
            NormalizeIntoFlow(l);
            flow[l]->BlurGaussian(5.0f, 0);
            child.Idle();
            if (l == 0) {
                NormalizeIntoFlow(0);
                child.Idle();
            }
        }
        if (l == s) flow[s]->Scale(fraction);
        if (l > 0) Upsample(l);
        done += (double)flow[l]->width * flow[l]->height;
        child.ProgressIdle((float)(done / total));
    }

    // The copy is clipped to the output, which may be smaller than level 0.
    if (output && output != flow[0] && output->data)
        KXImage::CopyRegion(output, 0, 0, flow[0], 0, 0, std::min(width, output->width),
                            std::min(height, output->height));
    child.ProgressIdle(1.0f);
}
