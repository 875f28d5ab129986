// Float accumulation: clear, weighted add (plain and masked), and the mean written back.
#include "imagelib/smear/kxaccumulate.h"

#include <cmath>
#include <type_traits>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// StoreQuotient holds float results between these two limits. The lower one is above 0, so a zero
// or negative quotient is stored as 1.1754944e-38, not as 0.
const float kSmallestNormal = 1.1754944e-38f;
const float kLargestFloat = 3.4028235e38f;

// The null test comes first, so the fields are read only on an image that exists. The checks below
// start with this one for that reason.
bool HasPixels(const KXImage* img) { return img && img->data && img->width > 0 && img->height > 0; }

// The row loops step through the accumulator four floats at a time, so no loop may run before this
// has passed.
bool IsAccumulator(const KXImage* acc)
{
    return HasPixels(acc) && acc->pixelType == kKXPixelFloat && acc->channels == 4;
}

// A 4-channel image of a working pixel type: what is added, and what a mean is written into.
bool IsWorkingRGBA(const KXImage* img)
{
    return HasPixels(img) && img->channels == 4 &&
           (img->pixelType == kKXPixelU8 || img->pixelType == kKXPixelU16 || img->pixelType == kKXPixelFloat);
}

// Dereferences both images untested. Callers must have passed each through HasPixels, directly or
// through another check, beforehand.
bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

// A 1-channel float image of the model's size (weights, weight sums, differences).
bool IsFloatPlaneLike(const KXImage* img, const KXImage* model)
{
    // Only img is tested for presence here; model must already have been checked.
    return HasPixels(img) && img->channels == 1 && img->pixelType == kKXPixelFloat && SameSize(img, model);
}

// A quotient stored into the destination's type: integers clamped to [lo, hi] (lower bound
// tested first, so a NaN gives lo) and truncated; floats limited to the normal float range.
template <class D>
inline D StoreQuotient(float q, float lo, float hi)
{
    if constexpr (std::is_same<D, float>::value) {
        (void)lo;
        (void)hi;
        // A NaN fails both comparisons and is returned unchanged, unlike in the integer branch.
        // Plus infinity becomes the largest finite float.
        if (q < kSmallestNormal) return kSmallestNormal;
        if (q > kLargestFloat) return kLargestFloat;
        return q;
    } else {
        // A NaN fails both comparisons and so ends at lo. With lo 0 and hi 255, 300 gives 255, -3
        // gives 0 and 254.9 is truncated to 254.
        const float v = q > hi ? hi : q >= lo ? q : lo;
        return KXStore<D>::TruncLow((double)v);
    }
}

// The divisor of every pixel: one constant, or the pixel's own weight.
struct ConstantDivisor {
    float divisor;
    // Nothing to prepare per row; it exists so that NormalizeRows can drive both divisor types
    // through the same calls.
    void StartRow(int) {}
    float At(int) const { return divisor; }
};
struct PixelDivisor {
    const KXImage* weights;
    // Null until StartRow has run, so At is valid only after StartRow, and only for the row last
    // started.
    const float* row = nullptr;
    void StartRow(int y) { row = weights->RowAs<float>(y); }
    float At(int x) const { return row[x]; }
};

// The one normalisation loop. A divisor of 0 leaves its pixel as it was.
template <class D, class Divisor>
void NormalizeRows(const NormalizeRowsArgs& a, Divisor divisor, int first, int last)
{
    const float lo = *a.lo, hi = *a.hi;
    const int width = a.destination->width;
    for (int y = first; y <= last; ++y) {
        const float* in = a.accumulator->RowAs<float>(y);
        D* out = a.destination->RowAs<D>(y);
        divisor.StartRow(y);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const float d = divisor.At(x);
            // The loop header still advances in and out on a continue, so both stay in step with x
            // after a skipped pixel.
            if (d == 0.0f) continue;
            // All four components, alpha included, share the divisor: a sum of 300 with a weight
            // of 1.5 gives 200.
            for (int c = 0; c < 4; ++c) out[c] = StoreQuotient<D>(in[c] / d, lo, hi);
        }
    }
}

// Runs the normalisation worker that pick(tag) names for the destination's type over its rows.
template <class Pick>
void DispatchNormalize(NormalizeRowsArgs& args, Pick pick)
{
    // The pixel type is resolved once, outside the loops. The workers take their arguments as an
    // untyped pointer, so pick must name one that reads NormalizeRowsArgs.
    KXWithPixelType(args.destination->pixelType, [&](auto tag) {
        const QNMP_Worker worker = pick(tag);
        QNMP_ParallelRows(args.destination->height, [&](int chunk, bool mainBand, int first, int last) {
            worker(chunk, mainBand, first, last, &args);
        });
    });
}

// Destination and accumulator fit a normalisation.
bool NormalizationFits(const KXImage* destination, const KXImage* accumulator)
{
    // SameSize comes last because it relies on the two checks before it.
    return IsAccumulator(accumulator) && IsWorkingRGBA(destination) && SameSize(destination, accumulator);
}

}  // namespace

// ---- band workers ---------------------------------------------------------------------------

template <class S>
void AccumulateImageRows(int, bool, int first, int last, void* args)
{
    const AccumulateRowsArgs& a = *static_cast<const AccumulateRowsArgs*>(args);
    const float w = *a.weight;
    // Repeats two of KXAccumulateImage's tests for a caller that runs the worker directly. The
    // source is not tested here: it must have four channels, pixel type S and the accumulator's
    // size.
    if (!IsAccumulator(a.accumulator) || w == 0.0f) return;
    const int components = a.source->width * 4;
    for (int y = first; y <= last; ++y) {
        float* acc = a.accumulator->RowAs<float>(y);
        const S* s = a.source->RowAs<S>(y);
        // The weight is the same for the whole band, so the branch is taken per row and the inner
        // loops stay free of it.
        if (w == 1.0f) {
            for (int i = 0; i < components; ++i) acc[i] = acc[i] + (float)s[i];
        } else if (w == -1.0f) {
            for (int i = 0; i < components; ++i) acc[i] = acc[i] - (float)s[i];
        } else {
            // With weight 0.5, a source value of 200 raises a sum of 100 to 200.
            for (int i = 0; i < components; ++i) acc[i] = w * (float)s[i] + acc[i];
        }
    }
}

template <class D>
void NormalizeAccumulatorRows(int, bool, int first, int last, void* args)
{
    const NormalizeRowsArgs& a = *static_cast<const NormalizeRowsArgs*>(args);
    if (*a.divisor == 0.0f) return;
    NormalizeRows<D>(a, ConstantDivisor{*a.divisor}, first, last);
}

template <class D>
void NormalizeAccumulatorByWeightRows(int, bool, int first, int last, void* args)
{
    const NormalizeRowsArgs& a = *static_cast<const NormalizeRowsArgs*>(args);
    // Reads a.weights and never a.divisor, which KXAccumulatorToImage passes as null.
    NormalizeRows<D>(a, PixelDivisor{a.weights}, first, last);
}

// The template bodies are in this source file, so other files can link only to the instances
// listed here. A further pixel type needs its own line below.
#define KX_ACCUMULATE_INSTANCES(T)                                                       \
    template void AccumulateImageRows<T>(int, bool, int, int, void*);                 \
    template void NormalizeAccumulatorRows<T>(int, bool, int, int, void*);            \
    template void NormalizeAccumulatorByWeightRows<T>(int, bool, int, int, void*);
KX_ACCUMULATE_INSTANCES(uint8_t)
KX_ACCUMULATE_INSTANCES(uint16_t)
KX_ACCUMULATE_INSTANCES(float)
#undef KX_ACCUMULATE_INSTANCES

// ---- operations -----------------------------------------------------------------------------

void KXClearAccumulator(KXImage* accumulator) { KXImage::Clear(accumulator); }

void KXAccumulateImage(KXImage* accumulator, const KXImage* source, float weight)
{
    if (!IsAccumulator(accumulator) || !IsWorkingRGBA(source) || weight == 0.0f) return;
    KXImagePtr resized;
    if (!SameSize(accumulator, source)) {
        // Cleared, so that what lies outside the overlap adds nothing.
        resized = KXNewWorkImage(accumulator->width, accumulator->height, source->channels, source->pixelType);
        KXImage::Clear(resized.get());
        KXCopyImage(resized.get(), source);
        // The temporary keeps the source's pixel type, so values stay in their native scale. It is
        // owned by resized, which outlives the row loop below.
        source = resized.get();
    }
    // Holds the address of the parameter, which stays valid because the bands finish before this
    // function returns.
    AccumulateRowsArgs args{accumulator, source, &weight};
    KXWithPixelType(source->pixelType, [&](auto tag) {
        using S = typename decltype(tag)::type;
        // Each band writes only its own accumulator rows, first to last inclusive, so the sums
        // need no locking.
        QNMP_ParallelRows(accumulator->height, [&](int chunk, bool mainBand, int first, int last) {
            AccumulateImageRows<S>(chunk, mainBand, first, last, &args);
        });
    });
}

void KXAccumulateImageMasked(KXImage* accumulator, const KXImage* source, KXImage* weightSum, const KXImage* a,
                             const KXImage* b, float weight, float threshold)
{
    if (!IsAccumulator(accumulator)) return;
    // Tested before the other images are checked, since this path uses none of them.
    if (threshold > 0.995f) {
        KXAccumulateImage(accumulator, source, weight);
        return;
    }
    // Unlike KXAccumulateImage, a source of another size is refused, not centred, because the mask
    // is read at the same x and y.
    if (!IsWorkingRGBA(source) || !SameSize(source, accumulator) || weight == 0.0f) return;
    if (!IsFloatPlaneLike(weightSum, accumulator) || !IsFloatPlaneLike(a, accumulator) ||
        !IsFloatPlaneLike(b, accumulator))
        return;
    // A threshold of 0.1 gives a limit of 25.5: a difference of 30 is added, one of 25.5 is not.
    const float limit = threshold * 255.0f;
    KXWithPixelType(source->pixelType, [&](auto tag) {
        using S = typename decltype(tag)::type;
        for (int y = 0; y < source->height; ++y) {
            const S* s = source->RowAs<S>(y);
            float* acc = accumulator->RowAs<float>(y);
            float* sum = weightSum->RowAs<float>(y);
            const float* ra = a->RowAs<float>(y);
            const float* rb = b->RowAs<float>(y);
            for (int x = 0; x < source->width; ++x) {
                // Written as a negated comparison so that a NaN difference, or a NaN limit, skips
                // the pixel.
                if (!(std::fabs(ra[x] - rb[x]) > limit)) continue;
                // Raised together with the accumulator, so that dividing by it later gives the
                // weighted mean. Neither image is cleared here; sums continue from what they hold.
                sum[x] = sum[x] + weight;
                for (int c = 0; c < 4; ++c) acc[4 * x + c] = acc[4 * x + c] + weight * (float)s[4 * x + c];
            }
        }
    });
}

void KXNormalizeAccumulator(KXImage* destination, const KXImage* accumulator, float divisor, float lo, float hi)
{
    if (!NormalizationFits(destination, accumulator) || divisor == 0.0f) return;
    // The weights stay null, so only the constant-divisor worker may run with these arguments.
    NormalizeRowsArgs args{destination, accumulator, nullptr, &divisor, &lo, &hi};
    DispatchNormalize(args, [](auto tag) -> QNMP_Worker {
        return &NormalizeAccumulatorRows<typename decltype(tag)::type>;
    });
}

void KXAccumulatorToImage(KXImage* destination, const KXImage* accumulator, const KXImage* weights, float lo,
                          float hi)
{
    if (!weights) {
        // Dividing by 1.0 stores the sums themselves, not a mean: with hi 255, a sum of 600 in an
        // 8-bit destination becomes 255.
        KXNormalizeAccumulator(destination, accumulator, 1.0f, lo, hi);
        return;
    }
    // A weight image that is present but does not fit ends the call; it does not fall back to the
    // divisor of 1.0.
    if (!NormalizationFits(destination, accumulator) || !IsFloatPlaneLike(weights, accumulator)) return;
    NormalizeRowsArgs args{destination, accumulator, weights, nullptr, &lo, &hi};
    DispatchNormalize(args, [](auto tag) -> QNMP_Worker {
        return &NormalizeAccumulatorByWeightRows<typename decltype(tag)::type>;
    });
}

// ---- handle forms ---------------------------------------------------------------------------

void QNClearAccumulator(QNImage* accumulator) { KXClearAccumulator(QNImage::ImageOf(accumulator)); }

void QNAccumulateImage(QNImage* accumulator, QNImage* source, float weight)
{
    KXAccumulateImage(QNImage::ImageOf(accumulator), QNImage::ImageOf(source), weight);
}

void QNAccumulateImageMasked(QNImage* accumulator, QNImage* source, QNImage* weightSum, QNImage* a, QNImage* b,
                             float weight, float threshold)
{
    // Absent images arrive as null and are caught by the checks in the called function. A missing
    // weightSum, a or b matters only when the threshold is 0.995 or lower.
    KXAccumulateImageMasked(QNImage::ImageOf(accumulator), QNImage::ImageOf(source), QNImage::ImageOf(weightSum),
                            QNImage::ImageOf(a), QNImage::ImageOf(b), weight, threshold);
}

void QNNormalizeAccumulator(QNImage* destination, QNImage* accumulator, float divisor, float lo, float hi)
{
    KXNormalizeAccumulator(QNImage::ImageOf(destination), QNImage::ImageOf(accumulator), divisor, lo, hi);
}

void QNAccumulatorToImage(QNImage* destination, QNImage* accumulator, QNImage* weights, float lo, float hi)
{
    // A weights handle without an image selects the undivided path, so the destination is still
    // written.
    KXAccumulatorToImage(QNImage::ImageOf(destination), QNImage::ImageOf(accumulator), QNImage::ImageOf(weights),
                         lo, hi);
}
