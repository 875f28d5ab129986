// The colour change limit, the tint toward a colour, the colour step of the pipelines and the
// colour shift pipeline.
#include "imagelib/smooth/kxcolorshift.h"

#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace {

// The smallest normal and the largest finite single-precision values.
const float kFloatStoreMin = 1.1754944e-38f;
const float kFloatStoreMax = 3.4028235e38f;

inline bool IsColour(const KXImage* img) { return img && img->data && img->channels == 4; }

// Integer channels take K only within the type's range, floats only normal positive values; any
// other K leaves the channel as it was.
template <class T>
inline void StoreIfInRange(T* p, float k)
{
    if constexpr (KXPixelTraits<T>::kIsFloat) {
        if (k >= kFloatStoreMin && k <= kFloatStoreMax) *p = k;
    } else {
        if (k >= 0.0f && k <= (float)KXFullScale<T>()) *p = KXStore<T>::RoundLow(k);
    }
}

// Compares the sums of the three channels, so a change that keeps the sum, such as red up 10 and
// green down 10, goes unnoticed. With white at 255 and threshold 0.1 the limit is 76.5; a
// difference of 153 gives w = 0.5, and the pixel moves halfway back to the reference, which brings
// the difference down to 76.5.
template <class T>
void LimitColorChangeRows(KXImage* image, const KXImage* reference, float threshold, int first, int last)
{
    const float limit = threshold * image->maxValue * 3.0f;
    for (int y = first; y <= last; ++y) {
        T* p = image->RowAs<T>(y);
        const T* q = reference->RowAs<const T>(y);
        for (int x = 0; x < image->width; ++x, p += 4, q += 4) {
            const float diff = std::fabs(((float)q[0] + (float)q[1] + (float)q[2]) - ((float)p[0] + (float)p[1] + (float)p[2]));
            // Pixels at or under the limit are skipped; with a limit of 0 or more, this also
            // guarantees that the division below has a positive divisor.
            if (!(limit < diff)) continue;
            const float w = limit / diff;
            for (int c = 0; c < 3; ++c) StoreIfInRange(p + c, (1.0f - w) * (float)q[c] + w * (float)p[c]);
        }
    }
}

// Computes (p + amount x colour) / (1 + amount). With amount 0.25, a channel at 100 and a colour
// worth 200, that is (100 + 50) / 1.25 = 120, a fifth of the way.
template <class T>
void TintTowardColorRows(KXImage* image, const float (&colour)[3], float amount, int first, int last)
{
    const float d = amount + 1.0f;
    // An amount of -1 has no finite result, so the pixels stay as they are; KXColorStep fills with
    // the colour instead of coming here.
    if (d == 0.0f) return;
    float offset[3];
    for (int c = 0; c < 3; ++c) offset[c] = amount * colour[c] * image->maxValue;
    for (int y = first; y <= last; ++y) {
        T* p = image->RowAs<T>(y);
        for (int x = 0; x < image->width; ++x, p += 4) {
            for (int c = 0; c < 3; ++c) {
                float v = ((float)p[c] + offset[c]) / d;
                if constexpr (KXPixelTraits<T>::kIsFloat) {
                    // Unlike StoreIfInRange, which skips a value out of range, this pulls it to
                    // the nearest bound, so a zero is stored as the smallest normal float.
                    if (v < kFloatStoreMin) v = kFloatStoreMin;
                    if (v > kFloatStoreMax) v = kFloatStoreMax;
                    p[c] = v;
                } else {
                    p[c] = KXStore<T>::RoundClamp(v);
                }
            }
        }
    }
}

}  // namespace

void KXLimitColorChange(KXImage* image, const KXImage* reference, float threshold)
{
    if (!IsColour(image) || !IsColour(reference) || KXIncompatibleSizeType(reference, image)) return;
    // Zero turns the limit off; it does not mean that no change is allowed.
    if (threshold == 0.0f) return;
    KXWithPixelType(image->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(image->height, [&](int, bool, int first, int last) {
            LimitColorChangeRows<T>(image, reference, threshold, first, last);
        });
    });
}

void TintTowardColor(KXImage* image, float r, float g, float b, float amount)
{
    if (!IsColour(image) || amount == 0.0f) return;
    const float colour[3] = {r, g, b};
    KXWithPixelType(image->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(image->height,
                          [&](int, bool, int first, int last) { TintTowardColorRows<T>(image, colour, amount, first, last); });
    });
}

// In modes 1 and 2 the target is overwritten with a flat colour before the blend, so original must
// be a separate image that still holds the picture.
void KXColorStep(KXImage* target, const KXImage* original, float amount, float* r, float* g, float* b, int mode,
                 KXColorStepBlend blend, QNIdleAndProgressClass* progress)
{
    // The colour is read once; a missing pointer reads 0 (and, in mode 1, is not written).
    float colour[3] = {r ? *r : 0.0f, g ? *g : 0.0f, b ? *b : 0.0f};
    switch (mode) {
    case 1:
        target->FillAverageColor(&colour[0], &colour[1], &colour[2], 1);
        // The measured average goes back to the caller before the blend, while target is still
        // flat.
        if (r) *r = colour[0];
        if (g) *g = colour[1];
        if (b) *b = colour[2];
        progress->ProgressIdle(0.275f);
        blend(target, original, -amount);
        progress->ProgressIdle(0.285f);
        break;
    case 2:
        target->FillRGB(colour[0], colour[1], colour[2]);
        progress->ProgressIdle(0.275f);
        blend(target, original, -amount);
        progress->ProgressIdle(0.285f);
        break;
    case 3:
        // Tested exactly, because the tint would divide by 1 + amount, which is 0 here.
        if (amount == -1.0f)
            target->FillRGB(colour[0], colour[1], colour[2]);
        else
            TintTowardColor(target, colour[0], colour[1], colour[2], amount);
        progress->ProgressIdle(0.275f);
        break;
    // Other modes change nothing and report no progress.
    default:
        break;
    }
}

// Works on a copy in dst and passes src as the untouched original for the blend.
int KXColorShift(KXImage* dst, KXImage* src, float amount, float* r, float* g, float* b, int mode,
                 QNIdleAndProgressClass* parent)
{
    if (!dst || !src) return kKXErrInput;
    QNIdleAndProgressClass progress(parent);
    try {
        progress.ProgressIdle(0.1f);
        KXCopyImage(dst, src);
        // Leaves after the copy, so mode 0 still delivers the unchanged picture.
        if (mode == 0) return 0;
        progress.ProgressIdle(0.2f);
        // With amount 0 the step is skipped entirely, so mode 1 does not write the average into r,
        // g and b either.
        if (amount != 0.0f) {
            KXColorStep(dst, src, amount, r, g, b, mode,
                        [](KXImage* t, const KXImage* o, float a) { KXBlendMP(t, o, a); }, &progress);
        }
        progress.ProgressIdle(0.95f);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
