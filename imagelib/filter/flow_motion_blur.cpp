#include "imagelib/filter/flow_motion_blur.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxfloat4.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/core/qnprogress_mp.h"

namespace {

struct FlowBlurRecord {
    KXImage* dst;
    const KXImage* src;
    const KXImage* flow;
    // The flow is scaled on the fly (each vector read times these factors, rounded to float
    // exactly as an in-place scale would store it), so the caller's flow is never written.
    float scaleX;
    float scaleY;
    std::atomic<int>* rowsDone;  // rows started, over all bands, for the progress
    int x0, x1, y0, y1;
    // Per column x0..x1: the flow sample pair's first column and fraction (the same for every row).
    const int* flowColumn;
    const float* flowFraction;
    // Where the source is all zero bits, or null when no tile of it is.
    const struct ZeroTiles* zero;
};

// The source in tiles of 8 x 8 pixels, with a summed table of the tiles holding a pixel whose
// bits are not all zero. A pixel whose segment, with the four pixels of every bilinear sample,
// lies in zero tiles only gathers exact zeros: its mean is +0, which is what its copied source
// pixel already holds, so its walk can be left out.
struct ZeroTiles {
    static const int kShift = 3;
    int gw = 0, gh = 0, width = 0, height = 0;
    int maxSamples = 0;  // segments of more samples may drift too far from their straight line
    const int* sums = nullptr;  // (gw + 1) x (gh + 1), sums[j * (gw + 1) + i] over tiles < (i, j)

    // True when the box x0..x1 by y0..y1 (inside the frame) holds zero tiles only.
    bool Zero(int x0, int x1, int y0, int y1) const
    {
        const int i0 = x0 >> kShift, i1 = (x1 >> kShift) + 1, j0 = y0 >> kShift, j1 = (y1 >> kShift) + 1;
        const int row = gw + 1;
        return sums[j1 * row + i1] - sums[j0 * row + i1] - sums[j1 * row + i0] + sums[j0 * row + i0] == 0;
    }

    // True when the segment of the pixel (x, y) with half-vector (hx, hy) reads zeros only. The
    // margins hold the fractional neighbours and the rounding drift of the stepped positions.
    bool SegmentZero(int x, int y, float hx, float hy, int n) const
    {
        if (n > maxSamples) return false;
        const double ax = std::fabs((double)hx), ay = std::fabs((double)hy);
        return Zero(KXClampToInt((double)x - ax - 2.0, 0, width - 1), KXClampToInt((double)x + ax + 3.0, 0, width - 1),
                    KXClampToInt((double)y - ay - 2.0, 0, height - 1),
                    KXClampToInt((double)y + ay + 3.0, 0, height - 1));
    }
};

// Whether any of the n bytes at p has a bit set, read eight bytes at a time.
inline bool AnyBitSet(const uint8_t* p, std::size_t n)
{
    std::uint64_t any = 0;
    std::size_t b = 0;
    for (; b + 8 <= n; b += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + b, 8);
        any |= word;
    }
    for (; b < n; ++b) any |= p[b];
    return any != 0;
}

// Builds the tiles of `src` into `table`; false when no tile is all zero (nothing to skip).
bool BuildZeroTiles(const KXImage* src, ZeroTiles& z, KXScratch<int>& table)
{
    const int W = src->width, H = src->height, S = ZeroTiles::kShift;
    z.width = W;
    z.height = H;
    z.gw = (W + (1 << S) - 1) >> S;
    z.gh = (H + (1 << S) - 1) >> S;
    // Each stepped position is off its exact place by at most half a unit in the last place of
    // the frame's larger side per step: within a quarter pixel over this many steps.
    z.maxSamples = (1 << 21) / (W > H ? W : H);
    const int row = z.gw + 1;
    table.Allocate((std::size_t)row * (std::size_t)(z.gh + 1));
    int* t = table.get();
    const std::size_t bpp = (std::size_t)src->bytesPerPixel;
    // Row j + 1 first holds the flags of tile row j at 1..gw.
    const int gw = z.gw;
    QNMP_ParallelRowBlocks(z.gh, [&](int, bool, int first, int last) {
        for (int j = first; j <= last; ++j) {
            int* flags = t + (std::size_t)(j + 1) * (std::size_t)row;
            flags[0] = 0;
            for (int i = 0; i < gw; ++i) flags[i + 1] = 0;
            const int yEnd = (j + 1) << S < H ? (j + 1) << S : H;
            for (int y = j << S; y < yEnd; ++y) {
                const uint8_t* p = src->Row(y);
                for (int i = 0; i < gw; ++i) {
                    // A tile already known to hold a pixel needs no more of its rows read.
                    if (flags[i + 1]) continue;
                    const std::size_t b0 = ((std::size_t)i << S) * bpp;
                    const std::size_t b1 = (std::size_t)((i + 1) << S < W ? (i + 1) << S : W) * bpp;
                    if (AnyBitSet(p + b0, b1 - b0)) flags[i + 1] = 1;
                }
            }
        }
    });
    for (int i = 0; i < row; ++i) t[i] = 0;
    int zeroTiles = 0;
    for (int j = 1; j <= z.gh; ++j) {
        int* r = t + (std::size_t)j * (std::size_t)row;
        const int* above = r - row;
        int across = 0;
        for (int i = 1; i < row; ++i) {
            zeroTiles += r[i] == 0 ? 1 : 0;
            across += r[i];
            r[i] = above[i] + across;
        }
    }
    z.sums = t;
    return zeroTiles > 0;
}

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

// The means of a pixel's channels stored by the rules above.
template <class T, int N>
inline void StoreMeans(T* o, KXFloat4 mean)
{
    if constexpr (N == 4 && !std::is_same_v<T, uint16_t>) {
        KXStoreMeans4(o, mean);
    } else {
        StoreMean<T>(o, KXLane<0>(mean));
        if (N > 1) StoreMean<T>(o + 1, KXLane<1>(mean));
        if (N > 2) StoreMean<T>(o + 2, KXLane<2>(mean));
        if (N > 3) StoreMean<T>(o + 3, KXLane<3>(mean));
    }
}

const int kMaxSamplesPerSide = 1 << 30;  // keeps 2n - 1 within an int for absurd vectors
const int kBatch = 64;                   // pixels whose steps are worked out before their walks

// 1 / k for the sample counts of all but very long segments, each the division itself.
const int kReciprocals = 1024;
const float* Reciprocals()
{
    static const std::array<float, kReciprocals> table = [] {
        std::array<float, kReciprocals> r{};
        for (int k = 1; k < kReciprocals; ++k) r[(std::size_t)k] = 1.0f / (float)k;
        return r;
    }();
    return table.data();
}

// The source samples of one pixel's segment. A run starts at q and steps by d; positions move
// along a straight line, so once a run leaves the frame it never comes back and stops there
// (outside samples add nothing to the zero-outside sum either).
template <class T, int N, bool Bilinear>
struct SampleRun {
    explicit SampleRun(const KXImage* img)
        : base(img->Row(0)), step(img->rowStep), W(img->width), H(img->height), fW((float)W), fH((float)H)
    {
    }

    bool Inside(float qx, float qy) const
    {
        if (Bilinear) return qx >= 0.0f && qx < fW && qy >= 0.0f && qy < fH;
        const int32_t jx = KXTruncInt32(qx), jy = KXTruncInt32(qy);
        return jx >= 0 && jx < W && jy >= 0 && jy < H;
    }

    // Both runs of a pixel's segment into its sums: `n` samples forward from p (lanes 0 and 1
    // hold x and y), then n - 1 backward from one step before it; subtracting a step is adding
    // its negation, bit for bit. Returns the samples taken. Kept out of line: inlined into the
    // pixel loop, the sample loop loses its registers to it.
    __attribute__((noinline)) int Both(KXFloat4& sum, KXFloat4 p, KXFloat4 d, int n) const
    {
        KXFloat4 acc = sum;  // in a register for both runs
        int taken = Run(acc, p, d, n);
        taken += Run(acc, p - d, -d, n - 1);
        sum = acc;
        return taken;
    }

    // Adds at most `count` samples to the pixel's sums, its channels side by side: per channel
    // the additions are those of one float, ((w00 a + w10 b) + w01 c) + w11 d and then into the
    // sum, each weight a product of (1 - t) or t along x and along y. Returns the samples taken.
    __attribute__((always_inline)) inline int Run(KXFloat4& acc, KXFloat4 q, KXFloat4 d, int count) const
    {
        // The image's fields as locals: the loop reads nothing but pixels from memory.
        const uint8_t* const rows = base;
        const ptrdiff_t rowStep = step;
        int k = 0;
#if defined(__SSE2__)
        if (Bilinear) {
            // x in lane 0, y in lane 1, each lane the arithmetic of its scalar: the bounds test,
            // the truncation, the fraction, the step added, and the clamp at the last column or
            // row (its index one back, its fraction 1).
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            const __m128 size = _mm_setr_ps(fW, fH, fW, fH);
            const __m128i beforeLast = _mm_setr_epi32(W - 2, H - 2, W - 2, H - 2);
            __m128 qv = q.v;
            const __m128 dv = d.v;
            for (; k < count; ++k) {
                const __m128 inside = _mm_and_ps(_mm_cmpge_ps(qv, zero), _mm_cmplt_ps(qv, size));
                if ((_mm_movemask_ps(inside) & 3) != 3) break;
                __m128i j = _mm_cvttps_epi32(qv);
                __m128 t = _mm_sub_ps(qv, _mm_cvtepi32_ps(j));
                const __m128i atEdge = _mm_cmpgt_epi32(j, beforeLast);
                j = _mm_or_si128(_mm_and_si128(atEdge, beforeLast), _mm_andnot_si128(atEdge, j));
                const __m128 edge = _mm_castsi128_ps(atEdge);
                t = _mm_or_ps(_mm_and_ps(edge, one), _mm_andnot_ps(edge, t));
                const int jx = _mm_cvtsi128_si32(j), jy = _mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1));
                // (1 - tx, tx, 1 - ty, ty), then the four products x * y at once
                const __m128 xy = _mm_unpacklo_ps(_mm_sub_ps(one, t), t);
                const __m128 w = _mm_mul_ps(_mm_shuffle_ps(xy, xy, _MM_SHUFFLE(1, 0, 1, 0)),
                                            _mm_shuffle_ps(xy, xy, _MM_SHUFFLE(3, 3, 2, 2)));
                const uint8_t* r0 = rows + (ptrdiff_t)jy * rowStep;
                const T* p0 = reinterpret_cast<const T*>(r0) + (ptrdiff_t)jx * N;
                const T* p1 = reinterpret_cast<const T*>(r0 + rowStep) + (ptrdiff_t)jx * N;
                KXFloat4 a, b, c, e;
                KXLoadPixelPair4<N>(p0, a, b);
                KXLoadPixelPair4<N>(p1, c, e);
                const KXFloat4 w00{_mm_shuffle_ps(w, w, 0x00)}, w10{_mm_shuffle_ps(w, w, 0x55)};
                const KXFloat4 w01{_mm_shuffle_ps(w, w, 0xAA)}, w11{_mm_shuffle_ps(w, w, 0xFF)};
                acc = acc + (((w00 * a + w10 * b) + w01 * c) + w11 * e);
                qv = _mm_add_ps(qv, dv);
            }
            return k;
        }
#endif
        const KXFloat4 one = KXSplat4(1.0f);
        const float width = fW, height = fH;
        float qx = KXLane<0>(q), qy = KXLane<1>(q);
        const float dx = KXLane<0>(d), dy = KXLane<1>(d);
        for (; k < count; ++k) {
            if (Bilinear) {
                if (!(qx >= 0.0f && qx < width && qy >= 0.0f && qy < height)) break;
                const KXCell<float> cx = KXCellAt<KXCellTrusted, float>(qx, W);
                const KXCell<float> cy = KXCellAt<KXCellTrusted, float>(qy, H);
                const int jx = cx.i0, jy = cy.i0;
                const float tx = cx.f, ty = cy.f;
                const uint8_t* r0 = rows + (ptrdiff_t)jy * rowStep;
                const T* p0 = reinterpret_cast<const T*>(r0) + (ptrdiff_t)jx * N;
                const T* p1 = reinterpret_cast<const T*>(r0 + rowStep) + (ptrdiff_t)jx * N;
                const KXFloat4 x1 = KXSplat4(tx), y1 = KXSplat4(ty);
                const KXFloat4 x0 = one - x1, y0 = one - y1;
                KXFloat4 a, b, c, e;
                KXLoadPixelPair4<N>(p0, a, b);
                KXLoadPixelPair4<N>(p1, c, e);
                acc = acc + ((((x0 * y0) * a + (x1 * y0) * b) + (x0 * y1) * c) + (x1 * y1) * e);
            } else {
                if (!Inside(qx, qy)) break;
                const uint8_t* row = rows + (ptrdiff_t)KXTruncInt32(qy) * rowStep;
                acc = acc + KXLoadPixel4<N>(reinterpret_cast<const T*>(row) + (ptrdiff_t)KXTruncInt32(qx) * N);
            }
            qx += dx;
            qy += dy;
        }
        return k;
    }

    const uint8_t* base;
    ptrdiff_t step;
    int W, H;
    float fW, fH;
};

template <class T, int N, bool Bilinear, bool ZeroOutside>
void FlowBlurKernel(const FlowBlurRecord& r, int firstRow, int lastRow, QNIdleAndProgressClass* bandProgress)
{
    QNIdleAndProgressClass K(bandProgress);
    const int rows = r.y1 - r.y0;
    const int H = r.src->height;
    const int FH = r.flow->height;
    const float ky = 1.0f / ((float)(H - 1) / (float)(FH - 1));
    const float threshold = Bilinear ? 1e-6f : 1.0f;
    const float offset = Bilinear ? 0.0f : 0.5f;
    const SampleRun<T, N, Bilinear> samples(r.src);
    const Rows<float> flow(r.flow);
    const float* const reciprocal = Reciprocals();
    struct {
        KXFloat4 step[kBatch];
        int x[kBatch], n[kBatch];
    } batch;

    for (int y = firstRow; y <= lastRow; ++y) {
        if (rows > 0) K.ProgressIdle((float)r.rowsDone->fetch_add(1, std::memory_order_relaxed) / (float)rows);
        const float fy = (float)y * ky;
        const KXCell<float> cy = KXCellAt<KXCellTrusted, float>(fy, FH);
        const int iy = cy.i0;
        const float ty = cy.f;
        const float* f0 = flow(iy);
        const float* f1 = flow(iy + 1);
        // The frame's row starts as the source's; the pixels that move are written over it.
        uint8_t* dstRow = r.dst->Row(y);
        const uint8_t* srcRow = r.src->Row(y);
        if (dstRow != srcRow) std::memcpy(dstRow, srcRow, r.src->PixelBytesPerRow());
        T* out = reinterpret_cast<T*>(dstRow);
        const KXFloat4 scale = KXSet4(r.scaleX, r.scaleY, r.scaleX, r.scaleY);
        const KXFloat4 vty = KXSplat4(ty);
        // A batch of pixels at a time: first every vector's length and step (square roots and
        // divisions of many pixels in flight at once), then the sample walks of the pixels that
        // move, in order.
        for (int xb = r.x0; xb <= r.x1; xb += kBatch) {
            const int xe = r.x1 - xb >= kBatch ? xb + kBatch - 1 : r.x1;
            int moving = 0;
            for (int x = xb; x <= xe; ++x) {
                const int ix = r.flowColumn[x - r.x0];
                // Both components side by side: lanes 0 and 1 hold (u, v) of the left sample, 2
                // and 3 of the right one; each lane is the arithmetic of one component.
                const KXFloat4 vtx = KXSplat4(r.flowFraction[x - r.x0]);
                const KXFloat4 ab = KXLoad4(f0 + 2 * ix) * scale, cd = KXLoad4(f1 + 2 * ix) * scale;
                const KXFloat4 top = ab + vtx * (KXHigh2(ab) - ab);
                const KXFloat4 bottom = cd + vtx * (KXHigh2(cd) - cd);
                const KXFloat4 hv = top + vty * (bottom - top);
                const float h[2] = {KXLane<0>(hv), KXLane<1>(hv)};
                const float len2 = h[0] * h[0] + h[1] * h[1];
                if (!(len2 >= threshold)) continue;  // NaN vectors leave the pixel as copied
                const float length = std::sqrt(len2);
                int n = length >= (float)kMaxSamplesPerSide ? kMaxSamplesPerSide : 1 + (int)length;
                // the step along x and y in lanes 0 and 1, both divided at once
                KXFloat4 d = hv;
                if (n < 2)
                    n = 2;
                else
                    d = hv / KXSplat4((float)(n - 1));
                if (r.zero && r.zero->SegmentZero(x, y, h[0], h[1], n)) continue;
                batch.step[moving] = d;
                batch.x[moving] = x;
                batch.n[moving] = n;
                ++moving;
            }
            for (int i = 0; i < moving; ++i) {
                const int x = batch.x[i], n = batch.n[i];
                KXFloat4 sum = KXZero4();
                const float px = (float)x + offset, py = (float)y + offset;
                const KXFloat4 p = KXSet4(px, py, px, py);
                const int taken = samples.Both(sum, p, batch.step[i], n);
                // the count as a whole number where the table may hold its reciprocal (2n - 1 of
                // the longest segments is past an int)
                const int whole = ZeroOutside ? (n < kReciprocals ? 2 * n - 1 : 0) : taken;
                const float inv = whole > 0 && whole < kReciprocals
                                      ? reciprocal[whole]
                                      : 1.0f / (ZeroOutside ? 2.0f * (float)n - 1.0f : (float)taken);
                StoreMeans<T, N>(out + (ptrdiff_t)x * N, sum * KXSplat4(inv));
            }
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

}  // namespace

void KXFlowMotionBlurRect(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear,
                          QNIdleAndProgressClass* progress, bool outsideIsZero, int x0, int x1, int y0, int y1)
{
    if (!src || !dst || !flow || !src->data || !flow->data) throw kKXErrInput;
    if (src->pixelType < kKXPixelU8 || src->pixelType > kKXPixelFloat) throw kKXErrInput;
    if (KXIncompatibleSizeFormat(dst, src)) throw kKXErrInput;
    if (flow->channels != 2 || flow->pixelType != kKXPixelFloat) throw kKXErrInput;

    // The output is the source wherever nothing moves; the rows the walk covers are copied by
    // the walk itself, just before it writes them.
    KernelFn kernel = PickKernel(src->channels, src->pixelType, bilinear == 1, outsideIsZero);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > src->width - 1) x1 = src->width - 1;
    if (y1 > src->height - 1) y1 = src->height - 1;
    // Below two pixels the corner-to-corner mapping divides by zero: such frames stay a copy;
    // so do other channel counts.
    if (!kernel || src->width < 2 || src->height < 2 || flow->width < 2 || flow->height < 2 || x0 > x1 || y0 > y1) {
        KXImage::CopyRegion(dst, 0, 0, src, 0, 0, src->width, src->height);
        return;
    }
    const std::size_t rowBytes = src->PixelBytesPerRow();
    QNMP_ParallelRowBlocks(src->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y)
            if ((y < y0 || y > y1) && dst->Row(y) != src->Row(y)) std::memcpy(dst->Row(y), src->Row(y), rowBytes);
    });

    const float sx = amount * ((float)(src->width - 1) / (float)(flow->width - 1));
    const float sy = amount * ((float)(src->height - 1) / (float)(flow->height - 1));

    // Where each output column reads the flow: the same in every row.
    const int FW = flow->width;
    const float kx = 1.0f / ((float)(src->width - 1) / (float)(FW - 1));
    KXScratch<int> flowColumn((std::size_t)(x1 - x0 + 1));
    KXScratch<float> flowFraction((std::size_t)(x1 - x0 + 1));
    for (int x = x0; x <= x1; ++x) {
        const float fx = (float)x * kx;
        const KXCell<float> cx = KXCellAt<KXCellTrusted, float>(fx, FW);
        flowColumn[x - x0] = cx.i0;
        flowFraction[x - x0] = cx.f;
    }

    // Pixels copied from the source must equal what their walk would give: not when the source
    // is the destination, whose pixels the walks of other rows may already have replaced.
    ZeroTiles zero;
    KXScratch<int> zeroTable;
    const bool skipZeros = dst->data != src->data && BuildZeroTiles(src, zero, zeroTable);

    QNIdleAndProgressClass P(progress);
    std::atomic<int> abortFlag{0};
    std::atomic<int> rowsDone{0};
    const FlowBlurRecord rec{dst,   src,   flow,  sx * 0.5f, sy * 0.5f, &rowsDone, x0, x1, y0, y1,
                             flowColumn.get(), flowFraction.get(), skipZeros ? &zero : nullptr};
    // Long vectors gather over many more samples than short ones, so rows differ widely in cost:
    // bands take small blocks of rows as they become free.
    QNMP_ParallelBlocks(y1 - y0 + 1, 4, [&](int, bool onCallingThread, int first, int last) {
        QNIldeAndProgressMPInterruptible band(&P, onCallingThread, &abortFlag);
        kernel(rec, y0 + first, y0 + last, &band);
    });
}

void KXFlowMotionBlur(KXImage* dst, KXImage* src, KXImage* flow, float amount, int bilinear, int,
                      QNIdleAndProgressClass* progress, bool outsideIsZero)
{
    if (!src) throw kKXErrInput;
    KXFlowMotionBlurRect(dst, src, flow, amount, bilinear, progress, outsideIsZero, 0, src->width - 1, 0,
                         src->height - 1);
}
