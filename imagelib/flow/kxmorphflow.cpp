/*
 * Allocates the image pyramid of a dense-flow computation and gathers its sparse input. Callers
 * add vectors, pins or curves as running sums in `vectors` with matching counts in `weights`, and
 * Normalize then turns the level-0 sums into means. Those images are the state shared with
 * Compute, which reads level 0 and rebuilds the coarser levels from it. After a stored failure the
 * arrays are null and the adding methods return at once.
 */
#include "imagelib/flow/kxmorphflow.h"

#include <cstdint>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/flow/kxcurve.h"

namespace {

// The morph flow's own pyramid depth: halve until both sides reach the minimum size, or both 2.
int MorphFlowLevelCount(int width, int height, int minSize)
{
    // With a minimum of 8, 100 x 60 goes to 50 x 30, 25 x 15, 12 x 8 and 8 x 8, which counts 5
    // levels. The minimum limits the count alone: the constructor's images go on halving down to
    // 2.
    int a = width, b = height, n = 1;
    for (;;) {
        a /= 2;
        if (a < minSize) a = minSize;
        if (a < 2) a = 2;
        b /= 2;
        if (b < minSize) b = minSize;
        if (b < 2) b = 2;
        ++n;
        if ((a == minSize && b == minSize) || (a == 2 && b == 2)) return n;
    }
}

int Downsampled(int size, int code)
{
    switch (code) {
    case 1: return size / 2;
    case 2: return size / 4;
    case 3: return size / 8;
    default: return size;
    }
}

// The level-0 pixel of a position: plus 0.5, truncated toward zero (NaN and huge values land
// outside every image).
inline bool PixelOf(float x, float y, int w, int h, int* px, int* py)
{
    *px = KXTruncInt32((double)x + 0.5);
    *py = KXTruncInt32((double)y + 0.5);
    return *px >= 0 && *px < w && *py >= 0 && *py < h;
}

inline float* FloatPixel(KXImage* img, int x, int y) { return img->RowAs<float>(y) + (ptrdiff_t)x * img->channels; }

}  // namespace

KXMorphFlow::KXMorphFlow(int throwMode, int w, int h, int downsample, int minSize)
{
    minLevelSize = minSize;
    width = Downsampled(w, downsample);
    height = Downsampled(h, downsample);
    widthM1 = (float)(width - 1);
    heightM1 = (float)(height - 1);
    try {
        // Positions are mapped through width-1 and height-1: a level 0 thinner than 2 pixels
        // has no defined mapping.
        if (width < 2 || height < 2) throw kKXErrInput;
        levels = MorphFlowLevelCount(width, height, minSize);
        startLevel = levels - 1;
        const std::size_t entries = (std::size_t)levels + 1;
        KXImage*** arrays[4] = {&weightScratch, &flow, &vectors, &weights};
        for (KXImage*** a : arrays) {
            *a = static_cast<KXImage**>(AllocMemory(entries * sizeof(KXImage*)));
            // Nulled at once, so that FreeLevels can delete a partly filled array after a failure.
            for (std::size_t i = 0; i < entries; ++i) (*a)[i] = nullptr;
        }
        int lw = width, lh = height;
        for (int i = 0; i <= levels; ++i) {
            KXImage** slots[4] = {&flow[i], &vectors[i], &weights[i], &weightScratch[i]};
            const int channels[4] = {2, 2, 1, 1};
            for (int k = 0; k < 4; ++k) {
                *slots[k] = QN_NEW KXImage(0, lw, lh, channels[k], kKXPixelFloat, 0);
                KXThrowIfError((*slots[k])->error);
            }
            // No side drops below 2, which keeps the divisors of Upsample and Splat (size - 1)
            // above zero.
            lw = lw / 2 < 2 ? 2 : lw / 2;
            lh = lh / 2 < 2 ? 2 : lh / 2;
        }
    } catch (KXErr e) {
        // A constructor that throws gets no destructor call, so the levels have to be freed here.
        FreeLevels();
        error = e;
        if (throwMode == 1) throw;
    }
}

KXMorphFlow::KXMorphFlow(int w, int h, int downsample, int minSize) : KXMorphFlow(1, w, h, downsample, minSize) {}

KXMorphFlow::~KXMorphFlow() { FreeLevels(); }

void KXMorphFlow::FreeLevels()
{
    KXImage*** arrays[4] = {&weightScratch, &flow, &vectors, &weights};
    for (KXImage*** a : arrays) {
        if (*a) {
            for (int i = 0; i <= levels; ++i) delete (*a)[i];
            FreeMemory(*a);
            *a = nullptr;
        }
    }
}

void KXMorphFlow::SetRange(float newRange)
{
    if (newRange != range) range = newRange;
}

void KXMorphFlow::AddVector(float x0, float y0, float x1, float y1, float spanX, float spanY)
{
    if (!vectors) return;
    // With a width of 101, a span of 200 and x going from 50 to 60, sx is 0.5, the start is pixel
    // 25 and 5 is added. The end may lie outside the level.
    const float sx = widthM1 / spanX, sy = heightM1 / spanY;
    const float startX = sx * x0, startY = sy * y0;
    int px, py;
    if (!PixelOf(startX, startY, width, height, &px, &py)) return;
    float* v = FloatPixel(vectors[0], px, py);
    v[0] += sx * x1 - startX;
    v[1] += sy * y1 - startY;
    *FloatPixel(weights[0], px, py) += 1.0f;
}

void KXMorphFlow::PinVector(float x, float y, float spanX, float spanY)
{
    if (!vectors) return;
    int px, py;
    if (!PixelOf(widthM1 / spanX * x, heightM1 / spanY * y, width, height, &px, &py)) return;
    float* v = FloatPixel(vectors[0], px, py);
    // Assigned, not added: earlier vectors at the pixel are dropped, while a later AddVector is
    // averaged with this zero.
    v[0] = v[1] = 0.0f;
    *FloatPixel(weights[0], px, py) = 1.0f;
}

void KXMorphFlow::AddCurve(int count, const float* x0, const float* y0, const float* x1, const float* y1,
                           float spanX, float spanY)
{
    if (!vectors || count < 1) return;
    // Scratch for any point count: curves longer than a fixed buffer (an HD diagonal) are common.
    KXScratch<float> sx0((std::size_t)count), sy0((std::size_t)count), sx1((std::size_t)count),
        sy1((std::size_t)count);
    for (int l = 0; l < levels; ++l) {
        KXImage* v = vectors[l];
        KXImage* wt = weights[l];
        const float fx = (float)(v->width - 1) / spanX, fy = (float)(v->height - 1) / spanY;
        for (int k = 0; k < count; ++k) {
            sx0[k] = x0[k] * fx;
            sy0[k] = y0[k] * fy;
            sx1[k] = x1[k] * fx;
            sy1[k] = y1[k] * fy;
        }
        // About one sample per pixel of the start curve's length (7.6 gives 8), at least 2. Both
        // curves get the same m, so that index k pairs their points.
        int m = KXTruncInt32((double)PolylineLength(count, sx0.get(), sy0.get()) + 0.5);
        if (m < 2) m = 2;
        KXScratch<float> rx0((std::size_t)m), ry0((std::size_t)m), rx1((std::size_t)m), ry1((std::size_t)m);
        ResampleCurve(count, sx0.get(), sy0.get(), m, rx0.get(), ry0.get(), 0.99);
        ResampleCurve(count, sx1.get(), sy1.get(), m, rx1.get(), ry1.get(), 0.99);
        for (int k = 0; k < m; ++k) {
            int px, py;
            // Leaves the whole method: points already added stay, and the coarser levels get
            // nothing from this curve.
            if (!PixelOf(rx0[k], ry0[k], v->width, v->height, &px, &py)) return;
            float* p = FloatPixel(v, px, py);
            p[0] += rx1[k] - rx0[k];
            p[1] += ry1[k] - ry0[k];
            *FloatPixel(wt, px, py) += 1.0f;
        }
    }
}

void KXMorphFlow::Normalize()
{
    if (!vectors) return;
    KXImage* v = vectors[0];
    KXImage* wt = weights[0];
    for (int y = 0; y < height; ++y) {
        float* vr = v->RowAs<float>(y);
        float* wr = wt->RowAs<float>(y);
        for (int x = 0; x < width; ++x) {
            // A sum of (6, 3) with weight 3 becomes (2, 1) with weight 1. Splat counts each
            // level-0 pixel once, so it relies on these means.
            if (wr[x] > 0.0f) {
                vr[2 * x] /= wr[x];
                vr[2 * x + 1] /= wr[x];
                wr[x] = 1.0f;
            }
        }
    }
}
