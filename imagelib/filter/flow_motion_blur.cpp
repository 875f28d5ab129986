#include "imagelib/filter/flow_motion_blur.h"

#include <atomic>
#include <cmath>

#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace {

struct FlowBlurRecord {
    KXImage* dst;
    const KXImage* src;
    const KXImage* flow;
    // The flow is scaled on the fly (each vector read times these factors, rounded to float
    // exactly as an in-place scale would store it), so the caller's flow is never written.
    float scaleX;
    float scaleY;
    int bilinear;
    QNIdleAndProgressClass* progress;
    std::atomic<int>* error;
    std::atomic<int>* abortFlag;
    bool outsideIsZero;
    int x0, x1, y0;
};

// Row access through the signed row step: row y starts at base + y * step.
template <class T>
struct Rows {
    explicit Rows(const KXImage* img) : base(img->Row(0)), step(img->rowStep) {}
    const T* operator()(int y) const { return reinterpret_cast<const T*>(base + (ptrdiff_t)y * step); }
    const uint8_t* base;
    ptrdiff_t step;
};

template <class T>
inline void StoreMean(T* out, float mean);
template <>
inline void StoreMean<uint8_t>(uint8_t* out, float mean)
{
    *out = KXTruncClampU8(mean + 0.5f);
}
template <>
inline void StoreMean<uint16_t>(uint16_t* out, float mean)
{
    *out = KXTruncClampU16(mean + 0.5f);
}
template <>
inline void StoreMean<float>(float* out, float mean)
{
    *out = mean;
}

const int kMaxSamplesPerSide = 1 << 30;  // keeps 2n - 1 within an int for absurd vectors

template <class T, int N, bool Bilinear, bool ZeroOutside>
void FlowBlurKernel(const FlowBlurRecord& r, int firstRow, int lastRow, QNIdleAndProgressClass* bandProgress)
{
    QNIdleAndProgressClass K(bandProgress);
    const int W = r.src->width, H = r.src->height;
    const int FW = r.flow->width, FH = r.flow->height;
    const float kx = 1.0f / ((float)(W - 1) / (float)(FW - 1));
    const float ky = 1.0f / ((float)(H - 1) / (float)(FH - 1));
    const float fW = (float)W, fH = (float)H;
    const float threshold = Bilinear ? 1e-6f : 1.0f;
    const float offset = Bilinear ? 0.0f : 0.5f;
    const Rows<T> src(r.src);
    const Rows<float> flow(r.flow);

    auto inside = [&](float qx, float qy) {
        if (Bilinear) return qx >= 0.0f && qx < fW && qy >= 0.0f && qy < fH;
        int32_t jx = KXTruncInt32(qx), jy = KXTruncInt32(qy);
        return jx >= 0 && jx < W && jy >= 0 && jy < H;
    };
    auto addSample = [&](float* sum, float qx, float qy) {
        if (Bilinear) {
            int jx = (int)qx, jy = (int)qy;
            float tx = qx - (float)jx, ty = qy - (float)jy;
            if (jx >= W - 1) {
                jx = W - 2;
                tx = 1.0f;
            }
            if (jy >= H - 1) {
                jy = H - 2;
                ty = 1.0f;
            }
            const T* p0 = src(jy) + (ptrdiff_t)jx * N;
            const T* p1 = src(jy + 1) + (ptrdiff_t)jx * N;
            const float w00 = (1.0f - tx) * (1.0f - ty), w10 = tx * (1.0f - ty);
            const float w01 = (1.0f - tx) * ty, w11 = tx * ty;
            for (int c = 0; c < N; ++c)
                sum[c] += w00 * (float)p0[c] + w10 * (float)p0[N + c] + w01 * (float)p1[c] + w11 * (float)p1[N + c];
        } else {
            const T* p = src(KXTruncInt32(qy)) + (ptrdiff_t)KXTruncInt32(qx) * N;
            for (int c = 0; c < N; ++c) sum[c] += (float)p[c];
        }
    };

    for (int y = firstRow; y <= lastRow; ++y) {
        if (lastRow > firstRow) K.ProgressIdle((float)(y - firstRow) / (float)(lastRow - firstRow));
        const float fy = (float)y * ky;
        int iy = (int)fy;
        float ty = fy - (float)iy;
        if (iy >= FH - 1) {
            iy = FH - 2;
            ty = 1.0f;
        }
        const float* f0 = flow(iy);
        const float* f1 = flow(iy + 1);
        T* out = reinterpret_cast<T*>(r.dst->Row(y));
        for (int x = r.x0; x <= r.x1; ++x) {
            const float fx = (float)x * kx;
            int ix = (int)fx;
            float tx = fx - (float)ix;
            if (ix >= FW - 1) {
                ix = FW - 2;
                tx = 1.0f;
            }
            const float* a = f0 + 2 * ix;
            const float* c = f1 + 2 * ix;
            float h[2];
            const float scale[2] = {r.scaleX, r.scaleY};
            for (int k = 0; k < 2; ++k) {
                const float va = a[k] * scale[k], vb = a[2 + k] * scale[k];
                const float vc = c[k] * scale[k], vd = c[2 + k] * scale[k];
                const float top = va + tx * (vb - va);
                const float bottom = vc + tx * (vd - vc);
                h[k] = top + ty * (bottom - top);
            }
            const float len2 = h[0] * h[0] + h[1] * h[1];
            if (!(len2 >= threshold)) continue;  // NaN vectors leave the pixel as copied
            const float length = std::sqrt(len2);
            int n = length >= (float)kMaxSamplesPerSide ? kMaxSamplesPerSide : 1 + (int)length;
            float sx, sy;
            if (n < 2) {
                n = 2;
                sx = h[0];
                sy = h[1];
            } else {
                sx = h[0] / (float)(n - 1);
                sy = h[1] / (float)(n - 1);
            }
            float sum[N];
            for (int k = 0; k < N; ++k) sum[k] = 0.0f;
            int taken = 0;
            // Positions move along a straight line, so once a run leaves the frame it never comes
            // back: both walks stop there (outside samples add nothing to the zero-outside sum).
            float qx = (float)x + offset, qy = (float)y + offset;
            for (int k = 0; k < n && inside(qx, qy); ++k) {
                addSample(sum, qx, qy);
                ++taken;
                qx += sx;
                qy += sy;
            }
            qx = ((float)x + offset) - sx;
            qy = ((float)y + offset) - sy;
            for (int k = 1; k < n && inside(qx, qy); ++k) {
                addSample(sum, qx, qy);
                ++taken;
                qx -= sx;
                qy -= sy;
            }
            const float count = ZeroOutside ? 2.0f * (float)n - 1.0f : (float)taken;
            const float inv = 1.0f / count;
            T* o = out + (ptrdiff_t)x * N;
            for (int k = 0; k < N; ++k) StoreMean<T>(o + k, sum[k] * inv);
        }
    }
}

typedef void (*KernelFn)(const FlowBlurRecord&, int, int, QNIdleAndProgressClass*);

template <class T, int N>
KernelFn PickWalk(bool bilinear, bool zeroOutside)
{
    if (bilinear) return zeroOutside ? FlowBlurKernel<T, N, true, true> : FlowBlurKernel<T, N, true, false>;
    return zeroOutside ? FlowBlurKernel<T, N, false, true> : FlowBlurKernel<T, N, false, false>;
}

KernelFn PickKernel(int channels, int pixelType, bool bilinear, bool zeroOutside)
{
    KernelFn fn = nullptr;
    KXWithChannels(channels, [&](auto n) {
        KXWithPixelType(pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            fn = PickWalk<T, decltype(n)::value>(bilinear, zeroOutside);
        });
    });
    return fn;
}

void FlowBlurRows(int, bool onCallingThread, int firstRow, int lastRow, void* args)
{
    const FlowBlurRecord& r = *static_cast<const FlowBlurRecord*>(args);
    try {
        QNIldeAndProgressMPInterruptible band(r.progress, onCallingThread, r.abortFlag);
        KernelFn kernel = PickKernel(r.src->channels, r.src->pixelType, r.bilinear == 1, r.outsideIsZero);
        if (!kernel) return;  // other channel counts stay a plain copy of the source
        kernel(r, r.y0 + firstRow, r.y0 + lastRow, &band);
    } catch (KXErr e) {
        r.error->store(e);
    }
}

}  // namespace

void KXFlowMotionBlurRect(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear,
                          QNIdleAndProgressClass* progress, bool outsideIsZero, int x0, int x1, int y0, int y1)
{
    if (!src || !dst || !flow || !src->data || !flow->data) throw kKXErrInput;
    if (src->pixelType < kKXPixelU8 || src->pixelType > kKXPixelFloat) throw kKXErrInput;
    if (KXIncompatibleSizeFormat(dst, src)) throw kKXErrInput;
    if (flow->channels != 2 || flow->pixelType != kKXPixelFloat) throw kKXErrInput;

    KXImage::CopyRegion(dst, 0, 0, src, 0, 0, src->width, src->height);

    // Below two pixels the corner-to-corner mapping divides by zero: such frames stay a copy.
    if (src->width < 2 || src->height < 2 || flow->width < 2 || flow->height < 2) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > src->width - 1) x1 = src->width - 1;
    if (y1 > src->height - 1) y1 = src->height - 1;
    if (x0 > x1 || y0 > y1) return;

    const float sx = amount * ((float)(src->width - 1) / (float)(flow->width - 1));
    const float sy = amount * ((float)(src->height - 1) / (float)(flow->height - 1));

    QNIdleAndProgressClass P(progress);
    std::atomic<int> error{0};
    std::atomic<int> abortFlag{0};
    FlowBlurRecord rec{dst, src, flow, sx * 0.5f, sy * 0.5f, bilinear, &P, &error, &abortFlag, outsideIsZero,
                       x0, x1, y0};
    const int rows = y1 - y0 + 1;
    QNMP_Dispatch(QNMP_ThreadCount(rows), rows, FlowBlurRows, &rec);
    KXThrowIfError(error.load());
}

void KXFlowMotionBlur(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear, int,
                      QNIdleAndProgressClass* progress, bool outsideIsZero)
{
    if (!src) throw kKXErrInput;
    KXFlowMotionBlurRect(dst, src, flow, amount, bilinear, progress, outsideIsZero, 0, src->width - 1, 0,
                         src->height - 1);
}
