// Push-pull hole fill: pyramid construction, loading, the three fill modes and FillHoles.
#include "imagelib/flow/kxsinglechannelfill.h"

#include <cstring>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/kxcopy.h"

namespace {

const float kPullRadius = 5.0f;
const float kSplatRadius = 1.95f;
const float kBlendRadius = 2.5f;

inline float& At(const KXImage* img, int x, int y) { return img->RowAs<float>(y)[x]; }

// Position of a level-0 pixel in level d as the upper-left pixel of a bilinear cell and its
// fractions; the last column or row is lowered by one with fraction 1.
struct CellMap {
    // The ratios map the first pixel to the first and the last to the last. A level 0 that is one
    // pixel wide or high maps to position 0 instead of dividing by zero.
    CellMap(const KXImage* level0, const KXImage* level)
        : w(level->width), h(level->height)
    {
        rx = level0->width > 1 ? (float)(level->width - 1) / (float)(level0->width - 1) : 0.0f;
        ry = level0->height > 1 ? (float)(level->height - 1) / (float)(level0->height - 1) : 0.0f;
    }
    void Map(int x, int y, int* ix, int* iy, float* tx, float* ty) const
    {
        // From 9 columns to 4 the ratio is 3 / 8: column 4 lands at 1.5, which is cell 1 with
        // fraction 0.5, and column 8 lands at 3, which is cell 2 with fraction 1.
        Axis((float)x * rx, w, ix, tx);
        Axis((float)y * ry, h, iy, ty);
    }
    static void Axis(float p, int size, int* i, float* t)
    {
        const KXCell<float> c = KXCellAt<KXCellTrusted, float>(p, size);
        *i = c.i0;
        *t = c.f;
    }
    int w, h;
    float rx, ry;
};

inline float Bilinear(const KXImage* img, int ix, int iy, float tx, float ty)
{
    // Reads the pixels at ix + 1 and iy + 1 too, so the cell has to come from CellMap, which keeps
    // both inside the level.
    const float* r0 = img->RowAs<float>(iy);
    const float* r1 = img->RowAs<float>(iy + 1);
    float a = r0[ix] + tx * (r0[ix + 1] - r0[ix]);
    float b = r1[ix] + tx * (r1[ix + 1] - r1[ix]);
    return a + ty * (b - a);
}

// Rethrows a caught code unless it is the quiet stop, which only ends the step that raised it.
template <class F>
void QuietStep(F&& f)
{
    // What the step wrote before the quiet stop stays, and the caller goes on with its next step.
    try {
        f();
    } catch (KXErr e) {
        if (e != kKXErrQuiet) throw;
    }
}

// Runs a per-pixel body over every level-0 pixel of known weight, as one band: these steps add
// many fine rows into the same coarse pixels.
template <class Body>
void ForEachKnown(const KXImage* value0, const KXImage* weight0, Body&& body)
{
    QNMP_ParallelRows(
        value0->height,
        [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y)
                for (int x = 0; x < value0->width; ++x)
                    if (At(weight0, x, y) != 0.0f) body(x, y, At(value0, x, y));
        },
        1);
}

}  // namespace

// Pixels of weight 0 keep what `result` already holds. The fill depends on this: a level starts as
// the stretched coarser result, and just the known pixels are replaced. At level 0 a known pixel
// has weight 1, so it comes back exactly.
void KXFillNormalise(KXImage* result, const KXImage* value, const KXImage* weight)
{
    QNMP_ParallelRows(result->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* r = result->RowAs<float>(y);
            const float* v = value->RowAs<float>(y);
            const float* w = weight->RowAs<float>(y);
            for (int x = 0; x < result->width; ++x)
                if (w[x] != 0.0f) r[x] = v[x] / w[x];
        }
    });
}

// Overwrites all of `dst`, which gives the finer level its starting values; its own known pixels
// have to be put in afterwards.
void KXFillUpsample(KXImage* dst, const KXImage* src)
{
    if (dst->pixelType != kKXPixelFloat || src->pixelType != kKXPixelFloat || dst->channels != src->channels)
        throw kKXErrInput;
    const int sw = src->width, sh = src->height, n = src->channels;
    const float fx = KXFillUpsampleRatio(sw, dst->width);
    const float fy = KXFillUpsampleRatio(sh, dst->height);
    QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            // The row's two source lines and fraction are found once here, and the inner loop does
            // the same for each column.
            const KXFillAxis ay = KXFillUpsampleAxis((float)y * fy, sh);
            const float* r0 = src->RowAs<float>(ay.i0);
            const float* r1 = src->RowAs<float>(ay.i1);
            float* out = dst->RowAs<float>(y);
            for (int x = 0; x < dst->width; ++x) {
                const KXFillAxis ax = KXFillUpsampleAxis((float)x * fx, sw);
                for (int c = 0; c < n; ++c)
                    out[x * n + c] = KXFillLerp(r0[ax.i0 * n + c], r0[ax.i1 * n + c], r1[ax.i0 * n + c],
                                                r1[ax.i1 * n + c], ax.t, ay.t);
            }
        }
    });
}

KXSingleChannelFill::KXSingleChannelFill(int throwMode, int w, int h) : width(w), height(h) { Build(throwMode); }

KXSingleChannelFill::KXSingleChannelFill(int w, int h) : width(w), height(h) { Build(1); }

KXSingleChannelFill::~KXSingleChannelFill() { FreeAll(); }

void KXSingleChannelFill::Build(int throwMode)
{
    widthMinus1 = (float)(width - 1);
    heightMinus1 = (float)(height - 1);
    // Level sizes: halve each side down to 2; L is the first 2 x 2 level above level 0.
    int L = 0, lw = width, lh = height;
    // A 10 x 6 image gives 5 x 3 and 2 x 2, so L is 2. The body runs before the test, so even a 2
    // x 2 image gets one coarser level.
    do {
        lw = lw / 2 > 2 ? lw / 2 : 2;
        lh = lh / 2 > 2 ? lh / 2 : 2;
        ++L;
    } while (lw != 2 || lh != 2);
    topLevel = L;
    // One level beyond topLevel is allocated, and the loops run to `levels` inclusive: with L = 2
    // there are images 0 to 3, the last two both 2 x 2. Reduce writes to that last level, while
    // Fill starts at topLevel.
    levels = L + 1;
    try {
        KXImage*** arrays[4] = {&result, &value, &weight, &weightScratch};
        for (KXImage*** a : arrays) {
            *a = static_cast<KXImage**>(AllocMemory(sizeof(KXImage*) * (size_t)(levels + 1)));
            // Null entries let FreeAll run safely over a pyramid whose allocation stopped halfway.
            std::memset(*a, 0, sizeof(KXImage*) * (size_t)(levels + 1));
        }
        lw = width;
        lh = height;
        for (int k = 0; k <= levels; ++k) {
            for (KXImage*** a : arrays) (*a)[k] = QN_NEW KXImage(1, lw, lh, 1, kKXPixelFloat, 0);
            lw = lw / 2 > 2 ? lw / 2 : 2;
            lh = lh / 2 > 2 ? lh / 2 : 2;
        }
    } catch (KXErr e) {
        // Needed before rethrowing, since the destructor does not run for an object whose
        // constructor throws. In the other modes the null arrays mark the object as unbuilt, which
        // the later methods test.
        FreeAll();
        error = e;
        if (throwMode == 1) throw;
    }
}

void KXSingleChannelFill::FreeAll()
{
    KXImage*** arrays[4] = {&result, &value, &weight, &weightScratch};
    for (KXImage*** a : arrays) {
        if (*a) {
            for (int k = 0; k <= levels; ++k) delete (*a)[k];
            FreeMemory(*a);
        }
        *a = nullptr;
    }
}

// Builds the coarser values and weights from level 0. Both pass through the same blur and
// resampling, so their quotient remains a mean of known pixels: a lone value 8 that spreads with
// share 0.25 leaves 2 and 0.25, and 2 / 0.25 is 8 again, undimmed by the holes around it.
void KXSingleChannelFill::Reduce(QNIdleAndProgressClass* progress)
{
    for (int k = 1; k <= levels; ++k) {
        // The blur works in place, so it runs on a copy and `value[k - 1]` stays sharp. The copy
        // overwrites `result`, so a reduction after Fill destroys the filled levels.
        KXCopyImage(result[k - 1], value[k - 1]);
        result[k - 1]->BlurBinomial5(progress);
        value[k]->ResampleFrom(result[k - 1]);
        if (progress) progress->Idle();
        KXCopyImage(weightScratch[k - 1], weight[k - 1]);
        weightScratch[k - 1]->BlurBinomial5(progress);
        weight[k]->ResampleFrom(weightScratch[k - 1]);
        if (progress) progress->Idle();
    }
}

void KXSingleChannelFill::LoadChannel(const KXImage* image, int channel, const KXImage* mask,
                                      QNIdleAndProgressClass* progress)
{
    if (!value) throw kKXErrInput;
    // Image and mask must both match level 0, because the loop below walks them in step without
    // further bounds checks.
    if (!image || !image->data || image->width != width || image->height != height || channel < 0 ||
        channel >= image->channels || !mask || !mask->data || mask->width != width || mask->height != height)
        throw kKXErrInput;
    KXImage* v0 = value[0];
    KXImage* w0 = weight[0];
    bool typed = KXWithPixelType(image->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                // Starts at the wanted channel of the first pixel; stepping by the channel count
                // then stays on that channel. The mask steps by whole pixels, so its first channel
                // alone is tested.
                const T* in = image->RowAs<T>(y) + channel;
                float* v = v0->RowAs<float>(y);
                float* w = w0->RowAs<float>(y);
                const uint8_t* m = mask->Row(y);
                for (int x = 0; x < width; ++x, in += image->channels, m += mask->bytesPerPixel) {
                    // A mask type the fill cannot read marks every pixel as known.
                    bool missing = false;
                    if (mask->pixelType == kKXPixelU8)
                        missing = *m != 0;
                    else if (mask->pixelType == kKXPixelU16)
                        missing = *reinterpret_cast<const uint16_t*>(m) != 0;
                    else if (mask->pixelType == kKXPixelFloat)
                        missing = *reinterpret_cast<const float*>(m) != 0.0f;
                    // A hole gets value 0 as well as weight 0, so it adds nothing to the sums that
                    // Reduce blurs. Known samples keep their own scale: an 8-bit 200 is loaded as
                    // 200.0.
                    v[x] = missing ? 0.0f : (float)*in;
                    w[x] = missing ? 0.0f : 1.0f;
                }
            }
        });
    });
    // Thrown before Reduce, so an unsupported pixel type leaves the pyramid as it was.
    if (!typed) throw kKXErrInput;
    if (progress) progress->Idle();
    Reduce(progress);
}

// Scales a position from the caller's span to level 0 and rounds it: with a width of 101 and a
// span of 200, x = 51 gives 25.5 and lands in pixel 26. The outputs are written even when the
// result is false, so callers must test it before using them.
bool KXSingleChannelFill::SamplePixel(float x, float y, float spanX, float spanY, int* px, int* py) const
{
    *px = KXTruncInt32(widthMinus1 / spanX * x + 0.5f);
    *py = KXTruncInt32(heightMinus1 / spanY * y + 0.5f);
    return *px >= 0 && *px < width && *py >= 0 && *py < height;
}

// Starts a new set of samples; AddSample and PinSample follow, then FinishSamples, then Fill.
// Clearing level 0 is enough, as FinishSamples rebuilds the coarser levels.
void KXSingleChannelFill::ClearSamples()
{
    if (!value) return;
    KXImage::Clear(value[0]);
    KXImage::Clear(weight[0]);
}

void KXSingleChannelFill::AddSample(float x, float y, float v, float spanX, float spanY)
{
    int px, py;
    if (!value || !SamplePixel(x, y, spanX, spanY, &px, &py)) return;
    // Sum and count grow together, so that several samples in one pixel can be averaged by
    // FinishSamples.
    At(value[0], px, py) += v;
    At(weight[0], px, py) += 1.0f;
}

void KXSingleChannelFill::PinSample(float x, float y, float spanX, float spanY)
{
    int px, py;
    if (!value || !SamplePixel(x, y, spanX, spanY, &px, &py)) return;
    // Replaces what was gathered at the pixel with a known 0. A sample added later still counts: 6
    // after a pin gives a sum of 6 with weight 2, hence 3.
    At(value[0], px, py) = 0.0f;
    At(weight[0], px, py) = 1.0f;
}

void KXSingleChannelFill::FinishSamples()
{
    if (!value) return;
    KXImage* v0 = value[0];
    KXImage* w0 = weight[0];
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = v0->RowAs<float>(y);
            float* w = w0->RowAs<float>(y);
            for (int x = 0; x < width; ++x)
                if (w[x] > 0.0f) {
                    // Samples 4 and 8 leave a sum of 12 with weight 2, which becomes 6 with weight
                    // 1. Correct and SplatLevel take the level-0 value as the sample itself,
                    // without dividing, so they need this step.
                    v[x] /= w[x];
                    w[x] = 1.0f;
                }
        }
    });
    Reduce(nullptr);
}

// Needs a loaded pyramid. Modes 1 and 2 overwrite `value` and `weight` above level 0, so a mode 0
// fill after them needs the data loaded again; modes 1 and 2 rebuild those levels from level 0
// themselves.
void KXSingleChannelFill::Fill(QNIdleAndProgressClass* progress, int mode)
{
    if (!result) throw kKXErrInput;
    QNIdleAndProgressClass child(progress);
    double total = 0.0;
    // Progress is measured in pixels, not levels: for 8 x 8, 4 x 4 and 2 x 2 the total is 84, and
    // the finest level alone accounts for 64.
    for (int d = 0; d <= topLevel; ++d) total += (double)result[d]->width * (double)result[d]->height;
    // The coarsest level has no coarser one to start from, so it starts at 0; the finer ones are
    // overwritten by upsampling.
    KXImage::Clear(result[topLevel]);
    if (mode == 0)
        iterations = 1;
    else if (mode == 1)
        iterations = 5;
    else if (mode == 2)
        iterations = 2;
    else
        return;
    try {
        FillLevels(child, total, mode);
    } catch (KXErr e) {
        // Out of memory stays out of memory and an abort stays an abort; 0 ends quietly.
        if (e != kKXErrQuiet) throw;
    }
}

void KXSingleChannelFill::FillLevels(QNIdleAndProgressClass& progress, double total, int mode)
{
    double done = 0.0;
    for (int d = topLevel; d >= 0; --d) {
        KXImage* r = result[d];
        if (mode == 0) {
            // The level's means go in first and the blur carries them into the gaps. At level 0
            // the blur has altered the known pixels too, hence the second normalisation after it.
            KXFillNormalise(r, value[d], weight[d]);
            for (int i = 0; i < iterations; ++i) {
                r->BlurGaussian(kPullRadius, 0, &progress);
                progress.Idle();
            }
            if (d == 0)
                KXFillNormalise(r, value[0], weight[0]);
            else
                KXFillUpsample(result[d - 1], r);
        } else if (mode == 1) {
            if (d > 0) {
                // The reduced weights are replaced by counts of how many known level-0 pixels
                // touch each coarse pixel; Correct divides its summed errors by them.
                KXImage::Clear(weight[d]);
                CellMap map(value[0], weight[d]);
                KXImage* wd = weight[d];
                QuietStep([&] {
                    ForEachKnown(value[0], weight[0], [&](int x, int y, float) {
                        int ix, iy;
                        float tx, ty;
                        map.Map(x, y, &ix, &iy, &tx, &ty);
                        At(wd, ix, iy) += 1.0f;
                        At(wd, ix + 1, iy) += 1.0f;
                        At(wd, ix, iy + 1) += 1.0f;
                        At(wd, ix + 1, iy + 1) += 1.0f;
                    });
                });
                progress.Idle();
            }
            // The top level is still all 0, so it takes in the known values before its first blur.
            // Finer levels already hold the upsampled result.
            if (d == topLevel) {
                Correct(d, progress);
                progress.Idle();
            }
            for (int i = 0; i < iterations; ++i) {
                r->BlurGaussian(kPullRadius, 0, &progress);
                progress.Idle();
                // The blur smooths the fill but pulls it off the known values, so a correction
                // follows it. At level 0 that correction copies the known pixels back, and being
                // the last step it leaves them exact.
                Correct(d, progress);
                progress.Idle();
            }
            if (d > 0) KXFillUpsample(result[d - 1], r);
        } else {
            if (d == 0) {
                // The first normalisation sets the known pixels, the blur eases the surroundings
                // toward them, and the second restores what the blur changed.
                KXFillNormalise(r, value[0], weight[0]);
                r->BlurGaussian(kPullRadius, 0, &progress);
                KXFillNormalise(r, value[0], weight[0]);
            } else {
                KXImage coverage(1, r->width, r->height, 1, kKXPixelFloat, 0);
                SplatLevel(d, &coverage, progress);
                // The top level needs a first estimate before it can be blended; the levels below
                // take the upsampled one.
                if (d == topLevel) {
                    KXFillNormalise(r, value[d], weight[d]);
                    r->BlurGaussian(kPullRadius, 0, &progress);
                    progress.Idle();
                }
                BlendLevel(d, &coverage, progress);
                KXFillUpsample(result[d - 1], r);
            }
        }
        done += (double)r->width * (double)r->height;
        progress.ProgressIdle((float)(done / total));
    }
}

// One correction pass of mode 1 at level d.
void KXSingleChannelFill::Correct(int d, QNIdleAndProgressClass& progress)
{
    // Adjusts the coarse result until sampling it at the known level-0 positions comes close to
    // the known values. At levels above 0 it relies on the counts that FillLevels has just put
    // into `weight[d]`.
    KXImage* r = result[d];
    // A level of level 0's size takes the loaded data directly.
    if (r->width == width && r->height == height) {
        KXFillNormalise(r, value[0], weight[0]);
        return;
    }
    KXImage* vd = value[d];
    KXImage* wd = weight[d];
    CellMap map(value[0], r);
    for (int pass = 0; pass < 5; ++pass) {
        // Emptied for each pass, because the errors are measured anew against the result that the
        // previous pass changed.
        KXImage::Clear(vd);
        QuietStep([&] {
            ForEachKnown(value[0], weight[0], [&](int x, int y, float k) {
                int ix, iy;
                float tx, ty;
                map.Map(x, y, &ix, &iy, &tx, &ty);
                // For a known 10 where the level samples as 6, e is 8. In the middle of a cell
                // each corner receives 2, and with counts of 1 the sample rises to 8, so half of
                // the error is gone after one pass.
                const float e = 2.0f * (k - Bilinear(r, ix, iy, tx, ty));
                At(vd, ix, iy) += e * ((1.0f - tx) * (1.0f - ty));
                At(vd, ix + 1, iy) += e * (tx * (1.0f - ty));
                At(vd, ix, iy + 1) += e * ((1.0f - tx) * ty);
                At(vd, ix + 1, iy + 1) += e * (tx * ty);
            });
        });
        // Applied after the whole sweep, so that all errors of a pass are measured against the
        // same result. Pixels that no known sample touches have count 0 and keep their value.
        QNMP_ParallelRows(r->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                float* rr = r->RowAs<float>(y);
                const float* v = vd->RowAs<float>(y);
                const float* w = wd->RowAs<float>(y);
                for (int x = 0; x < r->width; ++x)
                    if (w[x] > 0.0f) rr[x] += v[x] / w[x];
            }
        });
    }
    (void)progress;
}

// Mode 2, step 1: splats the known level-0 pixels into level d: coverage, counts and sums.
void KXSingleChannelFill::SplatLevel(int d, KXImage* coverage, QNIdleAndProgressClass& progress)
{
    // Drops what Reduce left in this level, since the loop below only adds. `coverage` collects
    // bilinear shares, `weight[d]` counts and `value[d]` sums.
    KXImage* vd = value[d];
    KXImage* wd = weight[d];
    KXImage::Clear(wd);
    KXImage::Clear(coverage);
    KXImage::Clear(vd);
    CellMap map(value[0], vd);
    QuietStep([&] {
        ForEachKnown(value[0], weight[0], [&](int x, int y, float k) {
            int ix, iy;
            float tx, ty;
            map.Map(x, y, &ix, &iy, &tx, &ty);
            const int xs[4] = {ix, ix + 1, ix, ix + 1};
            const int ys[4] = {iy, iy, iy + 1, iy + 1};
            const float bw[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty, tx * ty};
            for (int i = 0; i < 4; ++i) {
                // The share goes into the coverage alone, while value and count go in full to all
                // four corners. Value over count is then a plain mean, and coverage over count
                // tells how near the samples lie.
                At(coverage, xs[i], ys[i]) += bw[i];
                At(wd, xs[i], ys[i]) += 1.0f;
                At(vd, xs[i], ys[i]) += k;
            }
        });
    });
    progress.Idle();
}

// Mode 2, step 4: blends the level's result toward the splatted means by their coverage.
void KXSingleChannelFill::BlendLevel(int d, KXImage* coverage, QNIdleAndProgressClass& progress)
{
    KXImage* r = result[d];
    KXImage* vd = value[d];
    KXImage* wd = weight[d];
    // The blurs carry the splats to pixels that no sample touched. All three images take the same
    // radius, so that the quotients formed below remain means.
    coverage->BlurGaussian(kSplatRadius, 0, &progress);
    vd->BlurGaussian(kSplatRadius, 0, &progress);
    progress.Idle();
    wd->BlurGaussian(kSplatRadius, 0, &progress);
    progress.Idle();
    QNMP_ParallelRows(r->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = vd->RowAs<float>(y);
            float* t = coverage->RowAs<float>(y);
            const float* w = wd->RowAs<float>(y);
            for (int x = 0; x < r->width; ++x) {
                if (w[x] > 0.0f) {
                    v[x] /= w[x];
                    t[x] = t[x] / w[x];
                } else {
                    // With no count there is no mean to blend toward, so the blend weight is 0 and
                    // the division is skipped.
                    t[x] = 0.0f;
                }
                // The doubling lets a mean share of 0.5 move the result all the way to the mean in
                // one step; larger shares carry it past.
                t[x] *= 2.0f;
            }
        }
    });
    // Two rounds, each of two blends and a blur. With a blend weight of 0.5, a result of 0 and a
    // mean of 8 go to 4 and then 6 before the blur evens out the seams.
    for (int round = 0; round < 2; ++round) {
        for (int twice = 0; twice < 2; ++twice) {
            QuietStep([&] {
                QNMP_ParallelRows(r->height, [&](int, bool, int first, int last) {
                    for (int y = first; y <= last; ++y) {
                        float* rr = r->RowAs<float>(y);
                        const float* v = vd->RowAs<float>(y);
                        const float* t = coverage->RowAs<float>(y);
                        const float* w = wd->RowAs<float>(y);
                        for (int x = 0; x < r->width; ++x)
                            if (w[x] > 0.0f) rr[x] += t[x] * (v[x] - rr[x]);
                    }
                });
            });
            progress.Idle();
        }
        r->BlurGaussian(kBlendRadius, 0, &progress);
    }
}
