// How frames and masks enter the optical-flow estimator: one-channel float working images in
// 0..255 units, reduced by the downsample code, optionally edge-enhanced, spread into pyramids.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp_blocks.h"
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
        QNMP_ParallelRowBlocks(h, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* s = frame->RowAs<T>(y);
                float* o = dst->RowAs<float>(y);
                for (int x = 0; x < w; ++x) o[x] = LumaOf<T>(s + (ptrdiff_t)x * ch, ch, video);
            }
        });
    });
}

namespace {

// Binarizes every row of a mask and tells whether every pixel became 1.
bool BinarizeMaskAllOnes(KXImage* image)
{
    std::atomic<bool> allOnes{true};
    QNMP_ParallelRowBlocks(image->height, [&](int, bool, int first, int last) {
        bool ones = true;
        for (int y = first; y <= last; ++y) {
            float* r = image->RowAs<float>(y);
            for (int x = 0; x < image->width; ++x) {
                r[x] = r[x] >= 0.9999f ? 1.0f : 0.0f;
                ones = ones && r[x] == 1.0f;
            }
        }
        if (!ones) allOnes.store(false, std::memory_order_relaxed);
    });
    return allOnes.load();
}

}  // namespace

void BinarizeMask(KXImage* image) { BinarizeMaskAllOnes(image); }

// Level 0 by the reduction chain of the downsample code. A mask that keeps every pixel once
// binarized stays all ones through every blur and reduction (a blur of ones stays within
// rounding of 1 and is binarized to 1 again), so its level is filled with ones at once and
// the return says so.
bool KXOpticalFlowUChar::FillLevel0(KXImage* level0, KXImage* frame, bool isMask, QNIdleAndProgressClass* progress)
{
    auto prepare = [&](KXImage* img) {
        if (!isMask) return false;
        img->Scale(0.003921569f);
        return BinarizeMaskAllOnes(img);
    };
    if (downsampleCode == 0) {
        ConvertFrameToLuma(level0, frame, videoLuma);
        return prepare(level0);
    }
    // The chain's images (at most three) are the estimator's, kept for the next frame.
    int w = frame->width, h = frame->height;
    KXImage* prev = ChainImage(0, w, h);
    ConvertFrameToLuma(prev, frame, videoLuma);
    Poll(progress);
    if (prepare(prev)) {
        level0->FillFloat(1.0f);
        return true;
    }
    Poll(progress);
    for (int step = 2; step <= downsampleCode; ++step) {
        w /= 2;
        h /= 2;
        KXImage* next = ChainImage(step - 1, w < 1 ? 1 : w, h < 1 ? 1 : h);
        prev->BlurBinomial5(progress);
        next->ResampleFrom(prev);
        if (isMask) BinarizeMask(next);
        Poll(progress);
        prev = next;
    }
    prev->BlurBinomial5(progress);
    Poll(progress);
    level0->ResampleFrom(prev);
    if (isMask) BinarizeMask(level0);
    return false;
}

void KXOpticalFlowUChar::BuildUpperLevels(KXImage** pyr, bool binarize, QNIdleAndProgressClass* progress)
{
    for (int k = 1; k < levelCount; ++k) {
        KXImage* prev = pyr[k - 1];
        // The x-gradient level of this size holds nothing while frames and masks are loaded.
        KXImage* scratch = gradXPyr[k - 1];
        KXImage::CopyRegion(scratch, 0, 0, prev, 0, 0, prev->width, prev->height);
        Poll(progress);
        scratch->BlurBinomial5(progress);
        pyr[k]->ResampleFrom(scratch);
        if (binarize) BinarizeMask(pyr[k]);
    }
    Poll(progress);
}

KXImage* KXOpticalFlowUChar::ChainImage(int i, int w, int h)
{
    KXImage*& img = chainImages[i];
    if (img && (img->width != w || img->height != h)) {
        delete img;
        img = nullptr;
    }
    if (!img) img = KXNewWorkImage(w, h, 1, kKXPixelFloat).release();
    return img;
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
        QNMP_ParallelRowBlocks(level0->height, [&](int, bool, int first, int last) {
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
    if (FillLevel0(pyr[0], mask, true, progress)) {
        for (int k = 1; k < levelCount; ++k) pyr[k]->FillFloat(1.0f);
        Poll(progress);
        return;
    }
    BuildUpperLevels(pyr, true, progress);
}
