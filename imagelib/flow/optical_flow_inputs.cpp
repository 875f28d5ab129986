// How frames and masks enter the optical-flow estimator: one-channel float working images in
// 0..255 units, reduced by the downsample code, optionally edge-enhanced, spread into pyramids.
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/flow/optical_flow.h"

namespace {

const char* const kIncompatible = "calculating flow, incompatible inputs!\n";
const char* const kWrongSize = "incorrect with and height\n";

// An abort poll between the steps of loading, when the caller gave a progress object.
void Poll(QNIdleAndProgressClass* progress)
{
    if (progress) progress->Idle();
}

template <class T>
struct LumaScale;
template <>
struct LumaScale<uint8_t> {
    static float Plain(float v) { return v; }
    static float VideoDiv(float v) { return v; }
};
template <>
struct LumaScale<uint16_t> {
    static float Plain(float v) { return v / 257.0f; }
    static float VideoDiv(float v) { return v / 257.0f; }
};
template <>
struct LumaScale<float> {
    static float Plain(float v) { return v * 255.0f; }
    static float VideoDiv(float v) { return v * 255.0f; }
};

template <class T>
float LumaOf(const T* p, int channels, bool video)
{
    using S = LumaScale<T>;
    if (channels == 1) return S::Plain((float)p[0]);
    if (!video) return S::Plain(0.3f * (float)p[0] + 0.59f * (float)p[1] + 0.11f * (float)p[2]);
    if (channels == 3) {
        // Video luma from the first channel; integer 8-bit data carries the 16 offset.
        if (KXPixelTraits<T>::kType == kKXPixelU8) return ((float)p[0] - 16.0f) * 255.0f / 219.0f;
        return S::VideoDiv((float)p[0]) * 255.0f / 219.0f;
    }
    return (S::VideoDiv((float)p[1]) - 16.0f) * 255.0f / 219.0f;
}

}  // namespace

void ConvertFrameToLuma(KXImage* dst, const KXImage* frame, bool video)
{
    if (!dst || !frame || !dst->data || !frame->data) return;
    if (frame->pixelType == kKXPixelFloat && frame->maxValue != 1.0f) {
        fputs(" floating image input to KXOpticalFlowUChar is not in correct range\n", stderr);
        return;
    }
    const int ch = frame->channels;
    if (ch != 1 && ch != 3 && ch != 4) return;
    // Only the overlap is written: a frame larger than the level never writes past it.
    const int w = frame->width < dst->width ? frame->width : dst->width;
    const int h = frame->height < dst->height ? frame->height : dst->height;
    KXWithPixelType(frame->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(h, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* s = frame->RowAs<T>(y);
                float* o = dst->RowAs<float>(y);
                for (int x = 0; x < w; ++x) o[x] = LumaOf<T>(s + (ptrdiff_t)x * ch, ch, video);
            }
        });
    });
}

void BinarizeMask(KXImage* image)
{
    for (int y = 0; y < image->height; ++y) {
        float* r = image->RowAs<float>(y);
        for (int x = 0; x < image->width; ++x) r[x] = r[x] >= 0.9999f ? 1.0f : 0.0f;
    }
}

// Level 0 by the reduction chain of the downsample code.
void KXOpticalFlowUChar::FillLevel0(KXImage* level0, KXImage* frame, bool isMask, QNIdleAndProgressClass* progress)
{
    auto prepare = [&](KXImage* img) {
        if (!isMask) return;
        img->Scale(0.003921569f);
        BinarizeMask(img);
    };
    if (downsampleCode == 0) {
        ConvertFrameToLuma(level0, frame, videoLuma);
        prepare(level0);
        return;
    }
    // The chain's scratch images (at most three) are freed on every path out.
    int w = frame->width, h = frame->height;
    KXImagePtr chain[3];
    chain[0] = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    ConvertFrameToLuma(chain[0].get(), frame, videoLuma);
    Poll(progress);
    prepare(chain[0].get());
    Poll(progress);
    KXImage* prev = chain[0].get();
    for (int step = 2; step <= downsampleCode; ++step) {
        w /= 2;
        h /= 2;
        chain[step - 1] = KXNewWorkImage(w < 1 ? 1 : w, h < 1 ? 1 : h, 1, kKXPixelFloat);
        prev->BlurBinomial5(progress);
        chain[step - 1]->ResampleFrom(prev);
        if (isMask) BinarizeMask(chain[step - 1].get());
        Poll(progress);
        prev = chain[step - 1].get();
    }
    prev->BlurBinomial5(progress);
    Poll(progress);
    level0->ResampleFrom(prev);
    if (isMask) BinarizeMask(level0);
}

void KXOpticalFlowUChar::BuildUpperLevels(KXImage** pyr, bool binarize, QNIdleAndProgressClass* progress)
{
    for (int k = 1; k < levelCount; ++k) {
        KXImage* prev = pyr[k - 1];
        KXImagePtr scratch = KXNewWorkImage(prev->width, prev->height, 1, kKXPixelFloat);
        KXImage::CopyRegion(scratch.get(), 0, 0, prev, 0, 0, prev->width, prev->height);
        Poll(progress);
        scratch->BlurBinomial5(progress);
        pyr[k]->ResampleFrom(scratch.get());
        if (binarize) BinarizeMask(pyr[k]);
    }
    Poll(progress);
}

void KXOpticalFlowUChar::LoadFramePyramid(KXImage** pyr, KXImage* frame, bool edge, KXImage* mask,
                                          QNIdleAndProgressClass* progress)
{
    if (!ReducedSizeMatches(frame)) fputs(kWrongSize, stderr);
    KXImage* level0 = pyr[0];
    FillLevel0(level0, frame, false, progress);
    Poll(progress);
    if (edge) {
        level0->BlurGaussian(2.0f, 0);
        ComputeGradients(level0, gradXPyr[0], gradYPyr[0]);
        if (mask) MaskGradients(gradXPyr[0], gradYPyr[0], mask);
        KXImage* gx = gradXPyr[0];
        KXImage* gy = gradYPyr[0];
        QNMP_ParallelRows(level0->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                float* l = level0->RowAs<float>(y);
                const float* a = gx->RowAs<float>(y);
                const float* b = gy->RowAs<float>(y);
                for (int x = 0; x < level0->width; ++x) {
                    const float m = std::sqrt(a[x] * a[x] + b[x] * b[x]);
                    const float e = m > 20.0f ? 255.0f : m / 20.0f * 255.0f;
                    l[x] = (l[x] + e) * 0.5f;
                }
            }
        });
    }
    BuildUpperLevels(pyr, false, progress);
}

void KXOpticalFlowUChar::LoadFrame(KXImage* frame, KXImage* check1, KXImage* check2, int which, bool edge,
                                   QNIdleAndProgressClass* progress)
{
    if (!firstPyr || !frame || !frame->data) return;
    if (check1) {
        // A missing second check image is simply not compared.
        if (check1->width != frame->width || check1->height != frame->height ||
            (check2 && (check2->width != frame->width || check2->height != frame->height))) {
            fputs(kIncompatible, stderr);
            return;
        }
    }
    KXImage* mask = nullptr;
    if (firstMaskPyr && secondMaskPyr) mask = which ? secondMaskPyr[0] : firstMaskPyr[0];
    LoadFramePyramid(which ? secondPyr : firstPyr, frame, edge, mask, progress);
}

void KXOpticalFlowUChar::LoadFrameLevel0(KXImage* frame, int which)
{
    if (!firstPyr || !frame || !frame->data) return;
    if (!ReducedSizeMatches(frame)) fputs(kWrongSize, stderr);
    FillLevel0(which ? secondPyr[0] : firstPyr[0], frame, false, nullptr);
}

void KXOpticalFlowUChar::LoadMask(KXImage* mask, int which, QNIdleAndProgressClass* progress)
{
    // An estimator built without masks has nowhere to put one.
    if (!firstMaskPyr || !secondMaskPyr || !mask || !mask->data) return;
    if (!ReducedSizeMatches(mask)) fputs(kWrongSize, stderr);
    KXImage** pyr = which ? secondMaskPyr : firstMaskPyr;
    FillLevel0(pyr[0], mask, true, progress);
    BuildUpperLevels(pyr, true, progress);
}
