// The level loop of the optical-flow estimator: per level the gradients and structure tensor of
// the first frame, a few warped least-squares steps, propagation sweeps and guides, then the
// flow is upsampled to the next finer level. Level 0 is negated into the output convention.
#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp_blocks.h"
#include "imagelib/flow/optical_flow.h"

namespace {

// Bilinear sample of a 1-channel float image at (x, y) inside [0, w-1] x [0, h-1].
inline float Bilinear(const KXImage* img, float x, float y)
{
    // The cell supplies i0 so that i0 + 1 is still a valid index, because both lines below read
    // the next column and the next row. The last column is therefore reached as i0 = w - 2 with f
    // = 1, and the image needs at least two columns and two rows.
    const KXCell<float> cx = KXCellAt<KXCellTrusted, float>(x, img->width);
    const KXCell<float> cy = KXCellAt<KXCellTrusted, float>(y, img->height);
    const int ix = cx.i0, iy = cy.i0;
    const float fx = cx.f, fy = cy.f;
    const float* r0 = img->RowAs<float>(iy);
    const float* r1 = img->RowAs<float>(iy + 1);
    // Weighted as (1 - f) a + f b, so that a whole-pixel position (f 0 or 1) reads the pixel
    // exactly: identical frames then give no difference at all, edges included.
    const float top = (1.0f - fx) * r0[ix] + fx * r0[ix + 1];
    const float bottom = (1.0f - fx) * r1[ix] + fx * r1[ix + 1];
    return (1.0f - fy) * top + fy * bottom;
}

// Builds the left side of the per-pixel 2x2 normal equations from gradient products. Taken from a
// single pixel, the matrix is singular, since xx * yy equals xy * xy up to rounding. Only the blur
// that follows, which mixes in neighbours with other gradient directions, makes it solvable.
void StructureTensor(const KXImage* gx, const KXImage* gy, KXImage* tensor)
{
    QNMP_ParallelRowBlocks(tensor->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* a = gx->RowAs<float>(y);
            const float* b = gy->RowAs<float>(y);
            float* t = tensor->RowAs<float>(y);
            int x = 0;
#if defined(__SSE2__)
            // Four pixels at a time: the same three products per pixel, interleaved in registers
            // into the tensor's (xx, xy, yy) order and written as three full stores.
            for (; x + 4 <= tensor->width; x += 4) {
                const __m128 va = _mm_loadu_ps(a + x), vb = _mm_loadu_ps(b + x);
                const __m128 aa = _mm_mul_ps(va, va), ab = _mm_mul_ps(va, vb), bb = _mm_mul_ps(vb, vb);
                const __m128 lo = _mm_unpacklo_ps(aa, ab);  // aa0 ab0 aa1 ab1
                const __m128 hi = _mm_unpackhi_ps(aa, ab);  // aa2 ab2 aa3 ab3
                const __m128 m = _mm_shuffle_ps(bb, lo, _MM_SHUFFLE(2, 2, 0, 0));   // bb0 bb0 aa1 aa1
                const __m128 n = _mm_shuffle_ps(lo, bb, _MM_SHUFFLE(1, 1, 3, 3));   // ab1 ab1 bb1 bb1
                const __m128 o = _mm_shuffle_ps(bb, hi, _MM_SHUFFLE(2, 2, 2, 2));   // bb2 bb2 aa3 aa3
                const __m128 q = _mm_shuffle_ps(hi, bb, _MM_SHUFFLE(3, 3, 3, 3));   // ab3 ab3 bb3 bb3
                // The three stores write aa0 ab0 bb0 aa1, then ab1 bb1 aa2 ab2, then bb2 aa3 ab3
                // bb3. These are exactly the twelve floats of four pixels, so nothing beyond pixel
                // x + 3 is touched.
                _mm_storeu_ps(t + 3 * x, _mm_shuffle_ps(lo, m, _MM_SHUFFLE(2, 0, 1, 0)));
                _mm_storeu_ps(t + 3 * x + 4, _mm_shuffle_ps(n, hi, _MM_SHUFFLE(1, 0, 2, 0)));
                _mm_storeu_ps(t + 3 * x + 8, _mm_shuffle_ps(o, q, _MM_SHUFFLE(2, 0, 2, 0)));
            }
#endif
            // Takes the last width % 4 pixels of the row, or the whole row when SSE2 is not
            // available.
            for (; x < tensor->width; ++x) {
                t[3 * x] = a[x] * a[x];
                t[3 * x + 1] = a[x] * b[x];
                t[3 * x + 2] = b[x] * b[x];
            }
        }
    });
}

// Builds the right side of the normal equations: the gradient of the first frame times the
// brightness difference left after warping the second frame by the current flow. As the flow is
// subtracted from the position, a stored vector (2, 0) at pixel (10, 5) samples the second frame
// at (8, 5).
void WarpedDifference(const KXImage* flow, const KXImage* first, const KXImage* second, const KXImage* gx,
                      const KXImage* gy, const KXImage* secondMask, KXImage* rhs)
{
    const int w = flow->width, h = flow->height;
    const float maxX = (float)(w - 1), maxY = (float)(h - 1);
    QNMP_ParallelRowBlocks(h, [&](int, bool, int rowFirst, int rowLast) {
        for (int y = rowFirst; y <= rowLast; ++y) {
            const float* f = flow->RowAs<float>(y);
            const float* a = first->RowAs<float>(y);
            const float* dx = gx->RowAs<float>(y);
            const float* dy = gy->RowAs<float>(y);
            float* r = rhs->RowAs<float>(y);
            for (int x = 0; x < w; ++x) {
                const float xs = (float)x - f[2 * x], ys = (float)y - f[2 * x + 1];
                // Written so that a NaN position counts as outside.
                if (!(xs >= 0.0f && xs <= maxX && ys >= 0.0f && ys <= maxY) ||
                    (secondMask && !(Bilinear(secondMask, xs, ys) >= 0.999f))) {
                    // Zero means this pixel offers no evidence, yet the blur of the right side can
                    // still bring in its neighbours' evidence. The mask test above rejects a
                    // sample as soon as zero mask pixels hold more than about 0.001 of its
                    // bilinear weight.
                    r[2 * x] = 0.0f;
                    r[2 * x + 1] = 0.0f;
                    continue;
                }
                const float it = Bilinear(second, xs, ys) - a[x];
                r[2 * x] = dx[x] * it;
                r[2 * x + 1] = dy[x] * it;
            }
        }
    });
}

// Solves a*u + b*v = r1 and b*u + c*v = r2 by Cramer's rule and adds (u, v) to the flow.
// Numerators and determinant are both negated, so the signs cancel. With a = c = 10, b = 0, r1 =
// 20 and r2 = 0, w is -100 and u is -200 / -100 = 2.
void SolveFlowIncrement(const KXImage* tensor, const KXImage* rhs, KXImage* flow)
{
    QNMP_ParallelRowBlocks(flow->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* t = tensor->RowAs<float>(y);
            const float* r = rhs->RowAs<float>(y);
            float* f = flow->RowAs<float>(y);
            for (int x = 0; x < flow->width; ++x) {
                const float a = t[3 * x], b = t[3 * x + 1], c = t[3 * x + 2];
                const float r1 = r[2 * x], r2 = r[2 * x + 1];
                const float w = b * b - a * c;
                // A small determinant means a flat area or texture in one direction only, where
                // the solution would be unstable. Such a pixel keeps the vector it has, and so
                // does one whose determinant is NaN, because the comparison then fails.
                if (std::fabs(w) > 40.0f) {
                    f[2 * x] += (r2 * b - r1 * c) / w;
                    f[2 * x + 1] += (r1 * b - r2 * a) / w;
                }
            }
        }
    });
}

// Overwrites the flow wherever a guide has weight. Guide vectors are stored multiplied by their
// weight, so (6, -3) with weight 2 pins the pixel to (3, -1.5). They go in unchanged and must
// therefore already use the negated convention of the loop.
void ApplyGuides(const KXImage* guide, const KXImage* weight, KXImage* flow)
{
    QNMP_ParallelRowBlocks(flow->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float* g = guide->RowAs<float>(y);
            const float* w = weight->RowAs<float>(y);
            float* f = flow->RowAs<float>(y);
            for (int x = 0; x < flow->width; ++x)
                if (w[x] != 0.0f) {
                    f[2 * x] = g[2 * x] / w[x];
                    f[2 * x + 1] = g[2 * x + 1] / w[x];
                }
        }
    });
}

// Tensor and right side must be blurred with the same mode and radius, since they are two halves
// of one least-squares window. The flow gets a narrower Gaussian in modes 1 and 2. A mode outside
// 0 to 2 leaves the image unblurred.
void SmoothByMode(KXImage* img, int mode, bool isFlow, QNIdleAndProgressClass* progress)
{
    switch (mode) {
    case 0: img->BlurBox(2.0f, 0, progress); break;
    case 1: img->BlurGaussian(isFlow ? 5.0f : 7.0f, 0, progress); break;
    case 2: img->BlurGaussian(isFlow ? 3.0f : 5.0f, 0, progress); break;
    default: break;
    }
}

// True when at least one pixel's loop vector keeps it inside the level.
bool AnyVectorInside(const KXImage* flow)
{
    const float maxX = (float)(flow->width - 1), maxY = (float)(flow->height - 1);
    for (int y = 0; y < flow->height; ++y) {
        const float* f = flow->RowAs<float>(y);
        for (int x = 0; x < flow->width; ++x) {
            const float px = (float)x + f[2 * x], py = (float)y + f[2 * x + 1];
            if (px >= 0.0f && px <= maxX && py >= 0.0f && py <= maxY) return true;
        }
    }
    return false;
}

}  // namespace

// Resizes with the corner pixels aligned and rescales the vectors to the pixel units of the
// target. From 5 to 9 columns sx is 8 / 4 = 2, so target column 3 reads source position 1.5, and
// an x component of 1.5 becomes 3.
void UpsampleFlow(const KXImage* src, KXImage* dst)
{
    if (!src || !dst || src->pixelType != kKXPixelFloat || dst->pixelType != kKXPixelFloat ||
        src->channels != dst->channels)
        throw kKXErrInput;
    const int ws = src->width, hs = src->height, ch = src->channels;
    // With a single column or row the scale below would divide by zero, and there would be no
    // second sample to blend with.
    if (ws < 2 || hs < 2) throw kKXErrInput;
    const float sx = (float)(dst->width - 1) / (float)(ws - 1);
    const float sy = (float)(dst->height - 1) / (float)(hs - 1);
    const float rx = 1.0f / sx, ry = 1.0f / sy;
    QNMP_ParallelRowBlocks(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const float py = (float)y * ry;
            const KXCell<float> cy = KXCellAt<KXCellTrusted, float>(py, hs);
            const int iy = cy.i0;
            const float fy = cy.f;
            const float* r0 = src->RowAs<float>(iy);
            const float* r1 = src->RowAs<float>(iy + 1);
            float* o = dst->RowAs<float>(y);
            for (int x = 0; x < dst->width; ++x) {
                const float px = (float)x * rx;
                const KXCell<float> cx = KXCellAt<KXCellTrusted, float>(px, ws);
                const int ix = cx.i0;
                const float fx = cx.f;
                for (int c = 0; c < ch; ++c) {
                    const float a = r0[ix * ch + c], b = r0[(ix + 1) * ch + c];
                    const float d = r1[ix * ch + c], e = r1[(ix + 1) * ch + c];
                    const float top = a + fx * (b - a), bottom = d + fx * (e - d);
                    float v = top + fy * (bottom - top);
                    // Channel 0 is the x component and channel 1 the y component, each with its
                    // own factor because the two sizes may not shrink in the same ratio. Further
                    // channels are only interpolated.
                    if (c == 0) v *= sx;
                    if (c == 1) v *= sy;
                    o[x * ch + c] = v;
                }
            }
        }
    });
}

// Runs the estimate on whatever the pyramids hold, so frames, masks and guides must be loaded
// first. The flow lives in flowPyr: each level refines its image in place and hands it, upsampled,
// to the next finer one. The gradient, tensor and right-side images are overwritten on the way.
void KXOpticalFlowUChar::ComputeFlowLevels(KXImage* out, int smoothing, int skipSweeps,
                                           QNIdleAndProgressClass* progress)
{
    if (!flowPyr) throw kKXErrInput;
    QNIdleAndProgressClass P(progress);
    const int n = levelCount;
    KXImage* flow0 = flowPyr[0];

    if (width < 2 || height < 2) {
        // Too small to sample two columns and two rows: no motion can be measured.
        startLevel = 0;
        KXImage::Clear(flow0);
    } else {
        // Start level and fraction from the range factor; a NaN range keeps the default start.
        float s = (float)((double)n + std::log((double)range * (double)range) / std::log(2.0));
        // s is the level count plus twice log2 of the range. With 5 levels, range 1 gives s = 5,
        // hence level 4 at full strength; range 0.6 gives about 3.53, hence level 3 with fraction
        // 0.53. Range 0 gives minus infinity and ends at level 0 with fraction 0.
        float fraction;
        if (std::isnan(s) || s >= (float)n) {
            startLevel = n - 1;
            fraction = 1.0f;
        } else if (s < 0.0f) {
            startLevel = 0;
            fraction = 0.0f;
        } else {
            startLevel = (int)std::floor(s);
            fraction = s - (float)startLevel;
        }

        // Progress is weighted by pixel count because the fine levels take most of the time. With
        // levels of 50x50 and 100x100, finishing the coarse one reports 2500 / 12500 = 0.2.
        double totalArea = 0, doneArea = 0;
        for (int L = startLevel; L >= 0; --L) totalArea += (double)flowPyr[L]->width * flowPyr[L]->height;

        // Only the start level needs clearing; every finer level is completely overwritten by
        // UpsampleFlow before it is used.
        KXImage::Clear(flowPyr[startLevel]);
        bool checking = true;
        const bool masks = useMasks && firstMaskPyr && secondMaskPyr;
        const bool guides = useGuides && guidePyr && guideWeightPyr;
        for (int L = startLevel; L >= 0; --L) {
            KXImage* flow = flowPyr[L];
            // Guides are applied before the first warp so that it already samples the second frame
            // at the pinned positions. They are applied again later because solving, blurring and
            // propagation alter those pixels.
            if (guides) ApplyGuides(guidePyr[L], guideWeightPyr[L], flow);
            ComputeGradients(firstPyr[L], gradXPyr[L], gradYPyr[L]);
            P.Idle();
            // Has to come before StructureTensor and WarpedDifference, which both read these
            // gradients, so that the two sides of the equations see the same masked values.
            if (masks) MaskGradients(gradXPyr[L], gradYPyr[L], firstMaskPyr[L]);
            StructureTensor(gradXPyr[L], gradYPyr[L], tensorPyr[L]);
            P.Idle();
            SmoothByMode(tensorPyr[L], smoothing, false, &P);
            P.Idle();
            P.Idle();
            // The tensor depends only on the first frame and is built once per level. The right
            // side depends on the current flow and is rebuilt in each step.
            for (int i = 0; i < iterations; ++i) {
                WarpedDifference(flow, firstPyr[L], secondPyr[L], gradXPyr[L], gradYPyr[L],
                                 masks ? secondMaskPyr[L] : nullptr, rhsPyr[L]);
                P.Idle();
                SmoothByMode(rhsPyr[L], smoothing, false, &P);
                P.Idle();
                SolveFlowIncrement(tensorPyr[L], rhsPyr[L], flow);
                P.Idle();
                SmoothByMode(flow, smoothing, true, &P);
                P.Idle();
                // At level 0 propagation runs before the last step, so that one more least-squares
                // step refines the vectors taken from neighbours. With 3 iterations that is after
                // i = 1. Fewer than 2 iterations never meet this condition, and level 0 then gets
                // no propagation.
                if (L == 0 && i == iterations - 2) {
                    PropagateFlow(this, 0, skipSweeps != 0, &P);
                    if (guides) ApplyGuides(guidePyr[0], guideWeightPyr[0], flow);
                }
            }
            if (L > 0) PropagateFlow(this, L, skipSweeps != 0, &P);
            if (guides) ApplyGuides(guidePyr[L], guideWeightPyr[L], flow);
            // From the coarsest level on, a flow without a single inside vector is discarded and
            // the next level starts from zero. The first level that passes ends the checking for
            // the rest of the run. Levels with guide weights are not tested.
            if (checking) {
                if (!(guides && HasGuideWeights(L))) {
                    if (AnyVectorInside(flow))
                        checking = false;
                    else
                        KXImage::Clear(flow);
                }
            }
            if ((flow->width <= 2 || flow->height <= 2) && guides && !HasGuideWeights(L)) KXImage::Clear(flow);
            // Fades the coarsest contribution by the fractional part of the range, so that the
            // result changes gradually between two start levels. It must come before the
            // upsampling, which passes the scaled vectors on.
            if (L == startLevel) flow->Scale(fraction);
            if (L > 0) UpsampleFlow(flow, flowPyr[L - 1]);
            doneArea += (double)flow->width * flow->height;
            P.ProgressIdle(L == 0 ? 1.0f : (float)(doneArea / totalArea));
        }
    }

    // Negate level 0 into the output convention.
    QNMP_ParallelRowBlocks(flow0->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* f = flow0->RowAs<float>(y);
            for (int x = 0; x < 2 * flow0->width; ++x) f[x] = -f[x];
        }
    });
    // The result also stays in flowPyr[0], so a null output is allowed, and passing that image
    // itself needs no copy.
    if (out && out != flow0 && out->data) {
        // An output of another size or layout receives the overlap only.
        if (out->channels == 2 && out->pixelType == kKXPixelFloat) {
            const int w = out->width < width ? out->width : width;
            const int h = out->height < height ? out->height : height;
            KXImage::CopyRegion(out, 0, 0, flow0, 0, 0, w, h);
        }
    }
}

// Works on frames loaded beforehand and leaves the loading to the caller, unlike CalculateFlow.
// Only the value 1 for highPass turns the filter on.
void KXOpticalFlowUChar::Compute(KXImage* out, int highPass, int smoothing, int skipSweeps,
                                 QNIdleAndProgressClass* progress)
{
    if (highPass == 1) {
        HighPassFrame(0, progress);
        HighPassFrame(1, progress);
    }
    ComputeFlowLevels(out, smoothing, skipSweeps, progress);
}

// Loads both frames and then estimates. Masks loaded earlier still take part in the estimate, but
// the edge enhancement here runs without them, because a null mask is passed to the loading.
// Incompatible frames return early and leave the output untouched.
void KXOpticalFlowUChar::CalculateFlow(KXImage* out, KXImage* first, KXImage* second, int highPass, int smoothing,
                                       int skipSweeps, QNIdleAndProgressClass* progress, bool edge)
{
    if (!first || !second || !first->data || !second->data || first->width != second->width ||
        first->height != second->height || first->channels != second->channels ||
        first->pixelType != second->pixelType || first->pixelType < kKXPixelU8 ||
        first->pixelType > kKXPixelFloat) {
        fputs("calculating flow, incompatible inputs!\n", stderr);
        return;
    }
    if (!firstPyr) return;
    // This message and the next one are warnings only. The run goes on, and a two-channel float
    // output of another size receives just the overlap at the end.
    if (out && (out->width != width || out->height != height || out->channels != 2))
        fputs("calculating flow, incompatible inputs!\n", stderr);
    if (!ReducedSizeMatches(first)) fputs("incorrect with and height\n", stderr);
    // Loading uses the gradient images as scratch space. That does not disturb the estimate, which
    // recomputes the gradients of each level before reading them.
    LoadFramePyramid(secondPyr, second, edge, nullptr, progress);
    LoadFramePyramid(firstPyr, first, edge, nullptr, progress);
    if (highPass == 1) {
        HighPassFrame(0, progress);
        HighPassFrame(1, progress);
    }
    ComputeFlowLevels(out, smoothing, skipSweeps, progress);
}

void KXOpticalFlowUChar::CalculateFlow(KXImage* out, KXImage* first, KXImage* second, int highPass, int smoothing,
                                       int skipSweeps, QNIdleAndProgressClass* progress)
{
    CalculateFlow(out, first, second, highPass, smoothing, skipSweeps, progress, false);
}

namespace {
// Switches the masks off for the life of the object, also when a KXErr passes.
struct MasksOff {
    explicit MasksOff(KXOpticalFlowUChar* f)
        : f(f), use(f->useMasks), first(f->firstMaskPyr), second(f->secondMaskPyr)
    {
        // The pointers are cleared along with the flag because other methods, such as LoadFrame,
        // look only at the pointers. The images are not freed: this object holds the arrays until
        // its destructor hands them back, so it must not outlive the estimator.
        f->useMasks = 0;
        f->firstMaskPyr = nullptr;
        f->secondMaskPyr = nullptr;
    }
    ~MasksOff()
    {
        f->useMasks = use;
        f->firstMaskPyr = first;
        f->secondMaskPyr = second;
    }
    KXOpticalFlowUChar* f;
    int use;
    KXImage** first;
    KXImage** second;
};
}  // namespace

void KXOpticalFlowUChar::ComputeWithoutMasks(KXImage* out, int smoothing, int skipSweeps,
                                             QNIdleAndProgressClass* progress)
{
    // A named local, so the masks stay off for the whole estimate and return when the function is
    // left, also by an exception.
    MasksOff off(this);
    ComputeFlowLevels(out, smoothing, skipSweeps, progress);
}

void KXOpticalFlowUChar::CalculateFlowWithoutMasks(KXImage* out, KXImage* first, KXImage* second, int highPass,
                                                   int smoothing, int skipSweeps, QNIdleAndProgressClass* progress,
                                                   bool edge)
{
    // Set before the call so that it covers the loading of the frames as well as the level loop.
    MasksOff off(this);
    CalculateFlow(out, first, second, highPass, smoothing, skipSweeps, progress, edge);
}
