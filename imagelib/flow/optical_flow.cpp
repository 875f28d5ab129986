// Construction, guides and the shared gradient operations of the optical-flow estimator.
#include "imagelib/flow/optical_flow.h"

#include <cmath>
#include <cstdio>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp_blocks.h"

namespace {

// Each halving rounds down: 1081 with code 2 becomes 540, then 270. A code of 0 or less returns
// the size unchanged.
int ReduceBy(int size, int code)
{
    for (int i = 0; i < code; ++i) size /= 2;
    return size;
}

KXImage* NewLevelImage(int w, int h, int channels) { return KXNewWorkImage(w, h, channels, kKXPixelFloat).release(); }

KXImage** NewPyramidArray(int n)
{
    KXImage** a = static_cast<KXImage**>(AllocMemory(sizeof(KXImage*) * (size_t)n));
    // Null entries let FreePyramid run on a pyramid whose levels were only partly created.
    for (int i = 0; i < n; ++i) a[i] = nullptr;
    return a;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. It owns both the
// images and the array; n must be the count the array was made with.
void FreePyramid(KXImage**& pyr, int n)
{
    if (!pyr) return;
    for (int i = 0; i < n; ++i) delete pyr[i];
    FreeMemory(pyr);
    pyr = nullptr;
}

}  // namespace

// Sets all sizes first, then validates the code and allocates inside the try block. With throwMode
// 1 a KXErr leaves the constructor; otherwise the object exists without its pyramids and the code
// is kept in error, which the caller has to check.
KXOpticalFlowUChar::KXOpticalFlowUChar(int throwMode, int w, int h, int code, int guides, int masks, int minSize)
{
    videoLuma = false;
    error = 0;
    downsampleCode = code;
    inputWidth = w;
    inputHeight = h;
    range = 1.0f;
    iterations = 3;
    // A negative code is treated as 0 just to keep the sizes defined until the try block rejects
    // it.
    width = ReduceBy(w, code < 0 ? 0 : code);
    height = ReduceBy(h, code < 0 ? 0 : code);
    widthM1 = width - 1;
    heightM1 = height - 1;
    minLevelSize = minSize;
    useGuides = guides == 1;
    useMasks = masks == 1;
    // Level rule: one more level per halving while both sides stay at least the minimum and
    // above 2.
    levelCount = 1;
    // For 640 by 480 and a minimum of 16 the loop accepts 320x240, 160x120, 80x60 and 40x30, then
    // stops at 20x15, giving 5 levels.
    for (int lw = width / 2, lh = height / 2; !(lw < minSize || lh < minSize || lw <= 2 || lh <= 2);
         lw /= 2, lh /= 2)
        ++levelCount;
    // Index of the coarsest level; level 0 is the finest.
    startLevel = levelCount - 1;
    try {
        // Only the reductions the loading knows are accepted.
        if (code < 0 || code > 3) throw kKXErrInput;
        Build();
    } catch (KXErr e) {
        // The destructor does not run for an object whose constructor throws, so whatever Build
        // had allocated is released here.
        FreeAll();
        error = e;
        if (throwMode == 1) throw;
    }
}

KXOpticalFlowUChar::KXOpticalFlowUChar(int w, int h, int code, int guides, int masks, int minSize)
    : KXOpticalFlowUChar(1, w, h, code, guides, masks, minSize)
{
}

KXOpticalFlowUChar::~KXOpticalFlowUChar() { FreeAll(); }

// Allocates all levels, with level 0 at the reduced input size. If an allocation throws a KXErr
// halfway, the constructor's handler frees the part already made.
void KXOpticalFlowUChar::Build()
{
    const int n = levelCount;
    tensorPyr = NewPyramidArray(n);
    rhsPyr = NewPyramidArray(n);
    secondPyr = NewPyramidArray(n);
    firstPyr = NewPyramidArray(n);
    flowPyr = NewPyramidArray(n);
    gradXPyr = NewPyramidArray(n);
    gradYPyr = NewPyramidArray(n);
    // Without guides these two arrays are not created, and the guide methods use a null array as
    // the sign to do nothing.
    if (useGuides) {
        guidePyr = NewPyramidArray(n);
        guideWeightPyr = NewPyramidArray(n);
    }
    if (useMasks) {
        firstMaskPyr = NewPyramidArray(n);
        secondMaskPyr = NewPyramidArray(n);
    }
    int lw = width, lh = height;
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            lw = lw / 2 < 2 ? 2 : lw / 2;
            lh = lh / 2 < 2 ? 2 : lh / 2;
        }
        secondPyr[k] = NewLevelImage(lw, lh, 1);
        firstPyr[k] = NewLevelImage(lw, lh, 1);
        gradXPyr[k] = NewLevelImage(lw, lh, 1);
        gradYPyr[k] = NewLevelImage(lw, lh, 1);
        tensorPyr[k] = NewLevelImage(lw, lh, 3);
        rhsPyr[k] = NewLevelImage(lw, lh, 2);
        flowPyr[k] = NewLevelImage(lw, lh, 2);
        if (useGuides) {
            guidePyr[k] = NewLevelImage(lw, lh, 2);
            guideWeightPyr[k] = NewLevelImage(lw, lh, 1);
        }
        if (useMasks) {
            firstMaskPyr[k] = NewLevelImage(lw, lh, 1);
            secondMaskPyr[k] = NewLevelImage(lw, lh, 1);
        }
    }
}

// Serves both the destructor and the failed constructor. Since pointers are nulled as they are
// released, running it again has no effect.
void KXOpticalFlowUChar::FreeAll()
{
    const int n = levelCount;
    FreePyramid(tensorPyr, n);
    FreePyramid(rhsPyr, n);
    FreePyramid(secondPyr, n);
    FreePyramid(firstPyr, n);
    FreePyramid(flowPyr, n);
    FreePyramid(guidePyr, n);
    FreePyramid(guideWeightPyr, n);
    FreePyramid(firstMaskPyr, n);
    FreePyramid(secondMaskPyr, n);
    FreePyramid(gradXPyr, n);
    FreePyramid(gradYPyr, n);
    for (KXImage*& img : chainImages) {
        delete img;
        img = nullptr;
    }
}

bool KXOpticalFlowUChar::ReducedSizeMatches(const KXImage* img) const
{
    // Compares sizes after the reduction, so different inputs can match: with code 1 both 640 and
    // 641 reduce to 320.
    return ReduceBy(img->width, downsampleCode) == width && ReduceBy(img->height, downsampleCode) == height;
}

// ---- high-pass --------------------------------------------------------------------------------

void KXOpticalFlowUChar::HighPassFrame(int which, QNIdleAndProgressClass* progress)
{
    // Subtracts from every level its own blurred copy, which leaves the fine detail and removes
    // slow brightness changes. Any nonzero which selects the second frame.
    if (!firstPyr) return;
    KXImage** pyr = which ? secondPyr : firstPyr;
    for (int k = 0; k < levelCount; ++k) {
        // The x-gradient image is borrowed as scratch, so gradients must be computed after this
        // step; earlier ones are overwritten.
        KXImage* scratch = gradXPyr[k];
        KXImage::CopyRegion(scratch, 0, 0, pyr[k], 0, 0, pyr[k]->width, pyr[k]->height);
        scratch->BlurBinomial5(progress);
        pyr[k]->Subtract(scratch);
        if (progress) progress->Idle();
    }
}

void KXOpticalFlowUChar::HighPassFrames()
{
    HighPassFrame(0);
    HighPassFrame(1);
}

void KXOpticalFlowUChar::HighPassFrames(int flag)
{
    if (flag == 1) HighPassFrames();
}

// Exchanges the pyramid pointers without copying pixels. The masks move along with their frames;
// without masks both pointers are simply null.
void KXOpticalFlowUChar::SwapFrames()
{
    KXImage** t = firstPyr;
    firstPyr = secondPyr;
    secondPyr = t;
    t = firstMaskPyr;
    firstMaskPyr = secondMaskPyr;
    secondMaskPyr = t;
}

// ---- guides -----------------------------------------------------------------------------------

void KXOpticalFlowUChar::ClearGuides()
{
    // Clears level 0 only, because FinishGuides rebuilds the coarser levels from it. It belongs
    // before a new set of guides, as AddGuide adds to what is already there.
    if (!guidePyr || !guideWeightPyr) return;
    KXImage::Clear(guidePyr[0]);
    KXImage::Clear(guideWeightPyr[0]);
}

// Maps a caller's point to the level-0 pixel it lands on; false when it falls outside.
static bool GuidePixel(const KXOpticalFlowUChar& f, float x, float y, float srcW1, float srcH1, float* sx,
                       float* sy, int* ix, int* iy)
{
    *sx = (float)f.widthM1 / srcW1;
    *sy = (float)f.heightM1 / srcH1;
    // Both sizes are passed as last-pixel indices, so the corners map onto each other: with
    // widthM1 = 319 and srcW1 = 639, x = 639 lands on 319. Adding 0.5 before truncation picks the
    // nearest pixel.
    const float px = *sx * x, py = *sy * y;
    *ix = KXTruncInt32(px + 0.5f);
    *iy = KXTruncInt32(py + 0.5f);
    return *ix >= 0 && *ix < f.width && *iy >= 0 && *iy < f.height;
}

// Adds one point pair, given in source coordinates, to the level-0 sums. A pair whose start falls
// outside the level is dropped; its end point is not checked.
void KXOpticalFlowUChar::AddGuide(float x0, float y0, float x1, float y1, float srcW1, float srcH1)
{
    if (!guidePyr || !guideWeightPyr) return;
    float sx, sy;
    int ix, iy;
    if (!GuidePixel(*this, x0, y0, srcW1, srcH1, &sx, &sy, &ix, &iy)) return;
    const float px = sx * x0, py = sy * y0;
    float* g = guidePyr[0]->RowAs<float>(iy) + 2 * ix;
    // Sums the displacement in level-0 pixels: with sx = 0.5, going from 100 to 110 adds 5. The
    // weight counts the pairs, so FinishGuides can average several that share a pixel.
    g[0] += sx * x1 - px;
    g[1] += sy * y1 - py;
    guideWeightPyr[0]->RowAs<float>(iy)[ix] += 1.0f;
}

void KXOpticalFlowUChar::AddStaticGuide(float x, float y, float srcW1, float srcH1)
{
    if (!guidePyr || !guideWeightPyr) return;
    float sx, sy;
    int ix, iy;
    if (!GuidePixel(*this, x, y, srcW1, srcH1, &sx, &sy, &ix, &iy)) return;
    float* g = guidePyr[0]->RowAs<float>(iy) + 2 * ix;
    // Assigns instead of adding, so earlier guides on this pixel are discarded. A pair added
    // afterwards is averaged with the zero vector, which makes the order of calls matter.
    g[0] = 0.0f;
    g[1] = 0.0f;
    guideWeightPyr[0]->RowAs<float>(iy)[ix] = 1.0f;
}

// Turns the collected sums into usable guides: averages level 0, reverses the vectors, then
// derives each coarser level from the one above it. Call it once after the last guide is added,
// since a second call would reverse the vectors again.
void KXOpticalFlowUChar::FinishGuides()
{
    if (!guidePyr || !guideWeightPyr) return;
    KXImage* g0 = guidePyr[0];
    KXImage* w0 = guideWeightPyr[0];
    for (int y = 0; y < g0->height; ++y) {
        float* g = g0->RowAs<float>(y);
        float* w = w0->RowAs<float>(y);
        for (int x = 0; x < g0->width; ++x)
            if (w[x] > 0.0f) {
                // Two guides of 4 and 8 have left 12 with weight 2, which becomes 6 with weight 1.
                // Pixels of weight 0 are skipped, avoiding a division by 0.
                g[2 * x] /= w[x];
                g[2 * x + 1] /= w[x];
                w[x] = 1.0f;
            }
    }
    // The sums point from the first point to the second; from here on the guides point the other
    // way.
    ScaleXY(g0, -1.0f, -1.0f);
    for (int k = 1; k < levelCount; ++k) {
        KXImage* prevG = guidePyr[k - 1];
        // The flow pyramid, and further down the x gradients, serve as scratch. Both lose their
        // contents on all but the coarsest level, so the guides have to be finished before either
        // is computed.
        KXImage* scratchG = flowPyr[k - 1];
        KXImage::CopyRegion(scratchG, 0, 0, prevG, 0, 0, prevG->width, prevG->height);
        // Blurring before the reduction lets an isolated guide pixel influence the smaller level
        // even where the resampling would step over it. Coarser weights are therefore fractions
        // and no longer just 0 or 1.
        scratchG->BlurBinomial5();
        guidePyr[k]->ResampleFrom(scratchG);
        KXImage* prevW = guideWeightPyr[k - 1];
        KXImage* scratchW = gradXPyr[k - 1];
        KXImage::CopyRegion(scratchW, 0, 0, prevW, 0, 0, prevW->width, prevW->height);
        scratchW->BlurBinomial5();
        guideWeightPyr[k]->ResampleFrom(scratchW);
        // Vectors are in pixels of their own level, so they shrink with it: from 320 to 160
        // columns the x factor is 159 / 319, about 0.498.
        ScaleXY(guidePyr[k], (float)(guidePyr[k]->width - 1) / (float)(prevG->width - 1),
                (float)(guidePyr[k]->height - 1) / (float)(prevG->height - 1));
    }
}

// Scans the level and stops at the first nonzero weight. It returns false for a level out of range
// or when guides are disabled.
bool KXOpticalFlowUChar::HasGuideWeights(int level) const
{
    if (!guideWeightPyr || level < 0 || level >= levelCount) return false;
    const KXImage* w = guideWeightPyr[level];
    for (int y = 0; y < w->height; ++y) {
        const float* r = w->RowAs<float>(y);
        for (int x = 0; x < w->width; ++x)
            if (r[x] != 0.0f) return true;
    }
    return false;
}

// ---- shared operations ------------------------------------------------------------------------

void ScaleXY(KXImage* image, float fx, float fy)
{
    if (!image || image->channels != 2 || image->pixelType != kKXPixelFloat || !image->data) {
        fputs("error in ScaleXY!\n", stderr);
        return;
    }
    for (int y = 0; y < image->height; ++y) {
        float* r = image->RowAs<float>(y);
        for (int x = 0; x < image->width; ++x) {
            r[2 * x] *= fx;
            r[2 * x + 1] *= fy;
        }
    }
}

// Writes the horizontal and vertical derivative of a 1-channel float image. The outputs must have
// the source's size and be separate images, because neighbouring source rows are read while other
// blocks write.
void ComputeGradients(const KXImage* src, KXImage* gx, KXImage* gy)
{
    const int w = src->width, h = src->height;
    QNMP_ParallelRowBlocks(h, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* s = src->RowAs<float>(y);
            const float* up = y > 0 ? src->RowAs<float>(y - 1) : nullptr;
            const float* down = y < h - 1 ? src->RowAs<float>(y + 1) : nullptr;
            float* ox = gx->RowAs<float>(y);
            float* oy = gy->RowAs<float>(y);
            for (int x = 0; x < w; ++x) {
                // Inside the row the two one-sided differences are averaged: 10, 14, 20 gives (6 +
                // 4) * 0.5 = 5 at the middle. At the ends just one difference exists, so the first
                // pixel gets 4; an image one pixel wide gets 0.
                if (x > 0 && x < w - 1)
                    ox[x] = ((s[x + 1] - s[x]) + (s[x] - s[x - 1])) * 0.5f;
                else if (x < w - 1)
                    ox[x] = s[x + 1] - s[x];
                else if (x > 0)
                    ox[x] = s[x] - s[x - 1];
                else
                    ox[x] = 0.0f;
                // The same scheme vertically, with the null row pointers marking the top and
                // bottom edges.
                if (up && down)
                    oy[x] = ((down[x] - s[x]) + (s[x] - up[x])) * 0.5f;
                else if (down)
                    oy[x] = down[x] - s[x];
                else if (up)
                    oy[x] = s[x] - up[x];
                else
                    oy[x] = 0.0f;
            }
        }
    });
}

// Clears gradients that touch masked-out pixels, and so has to run after ComputeGradients. The
// mask must have the gradients' size.
void MaskGradients(KXImage* gx, KXImage* gy, const KXImage* mask)
{
    const int w = gx->width, h = gx->height;
    QNMP_ParallelRowBlocks(h, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* m = mask->RowAs<float>(y);
            const float* mu = y > 0 ? mask->RowAs<float>(y - 1) : nullptr;
            const float* md = y < h - 1 ? mask->RowAs<float>(y + 1) : nullptr;
            float* ox = gx->RowAs<float>(y);
            float* oy = gy->RowAs<float>(y);
            for (int x = 0; x < w; ++x) {
                // The four direct neighbours count because the differences read them; a gradient
                // next to the mask's edge would mix valid and invalid values. Neighbours beyond
                // the image border are ignored. The negated comparison treats a NaN as masked out,
                // and a blurred mask value such as 0.9 is rejected too.
                bool off = !(m[x] >= 0.95f) || (x > 0 && !(m[x - 1] >= 0.95f)) || (x < w - 1 && !(m[x + 1] >= 0.95f)) ||
                           (mu && !(mu[x] >= 0.95f)) || (md && !(md[x] >= 0.95f));
                if (off) {
                    ox[x] = 0.0f;
                    oy[x] = 0.0f;
                }
            }
        }
    });
}
