// Colour building blocks of the smoothing pipelines: scaling of the colour channels, the
// three-image mix along a matte, the blur of squared colour and the per-channel difference limit.
#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/pixel/kxpixelstore.h"
#include "imagelib/smooth/kxprogresscell.h"

namespace {

inline bool IsColour(const KXImage* img) { return img && img->data && img->channels == 4; }

// Four-channel images of this image's size and pixel type.
inline bool SameColourLayout(const KXImage* self, const KXImage* other)
{
    return IsColour(self) && IsColour(other) && !KXIncompatibleSizeType(self, other);
}

// The band worker of ScaleRGB: the factor's case is settled once per band, before the rows.
template <class T>
void ScaleRGBRows(KXImage* img, float f, int first, int last)
{
    // Integer pixels are left alone for a negative, unit or NaN factor; float pixels are
    // multiplied by whatever factor is given.
    if constexpr (!KXPixelTraits<T>::kIsFloat) {
        if (f < 0.0f || f == 1.0f || f != f) return;
    }
    for (int y = first; y <= last; ++y) {
        T* p = img->RowAs<T>(y);
        for (int x = 0; x < img->width; ++x, p += 4) {
            for (int c = 0; c < 3; ++c) {
                if constexpr (KXPixelTraits<T>::kIsFloat)
                    p[c] = f * p[c];
                else  // f v + 0.5 truncated; above 1 the top of the range is the limit
                    p[c] = KXStore<T>::RoundClamp((double)(f * (float)p[c]));
            }
        }
    }
}

// Mixes along a matte with self as the middle level: t = 0 gives low, 0.5 self and 1 high. At t =
// 0.75, w is 0.5, so half of self and half of high; at t = 0.25, half of self and half of low.
// Both branches meet at self, so there is no jump at 0.5. Alpha is mixed like the colours.
template <class T, class M>
void MixThreeRows(KXImage* self, const KXImage* high, const KXImage* low, const KXImage* matte)
{
    const float white = matte->maxValue;
    for (int y = 0; y < self->height; ++y) {
        T* p = self->RowAs<T>(y);
        const T* a = high->RowAs<const T>(y);
        const T* b = low->RowAs<const T>(y);
        const M* m = matte->RowAs<const M>(y);
        for (int x = 0; x < self->width; ++x, p += 4, a += 4, b += 4) {
            const float t = (float)m[x] / white;
            for (int k = 0; k < 4; ++k) {
                float v;
                if (t > 0.5f) {
                    const float w = 2.0f * (t - 0.5f);
                    v = (1.0f - w) * (float)p[k] + w * (float)a[k];
                } else {
                    v = 2.0f * t * (float)p[k] + (1.0f - 2.0f * t) * (float)b[k];
                }
                // self is both input and output, so each value is replaced only after its mix has
                // been worked out.
                p[k] = KXStore<T>::RoundClamp(v);
            }
        }
    }
}

}  // namespace

// An image that is not four-channel colour is left unchanged and still returns 0; only a KXErr
// gives another code.
int KXImage::ScaleRGB(float factor)
{
    if (!IsColour(this)) return 0;
    try {
        KXImage* self = this;
        KXWithPixelType(pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Bands of rows run in parallel; each writes only its own rows, so no locking is
            // needed.
            QNMP_ParallelRows(height, [&](int, bool, int first, int last) { ScaleRGBRows<T>(self, factor, first, last); });
        });
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

void KXImage::MixThreeByMatte(const KXImage* high, const KXImage* low, const KXImage* matte)
{
    // Layouts that do not match end the call without an error, leaving this image as it was.
    if (!SameColourLayout(this, high) || !SameColourLayout(this, low)) return;
    if (KXIncompatibleSize(this, matte) || matte->channels != 1) return;
    if (matte->pixelType != kKXPixelU8 && matte->pixelType != kKXPixelFloat) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (matte->pixelType == kKXPixelFloat)
            MixThreeRows<T, float>(this, high, low, matte);
        else
            MixThreeRows<T, uint8_t>(this, high, low, matte);
    });
}

// Squares the colour, blurs it and takes the root, which favours bright pixels: equal parts of 0
// and 1 come out near 0.71 instead of 0.5. The scratch image is overwritten throughout and carries
// one channel at a time between src, the float image and dst.
int KXImage::BlurSquaredRGB(KXImage* dst, KXImage* src, KXImage* scratch, float radius, int direction,
                            QNIdleAndProgressClass* progress, float* cell, float step)
{
    if (!dst || !src || !scratch) return kKXErrInput;
    auto report = [&] { KXProgressCellReport(progress, cell, step); };
    try {
        // Blurring in a separate float image leaves src untouched and avoids rounding the squares
        // to the source's pixel type.
        KXImagePtr f = KXNewWorkImage(src->width, src->height, 4, kKXPixelFloat);
        const float s = scratch->maxValue;
        for (int c = 0; c < 3; ++c) {
            // Track codes 3 to 5 are the colour channels in storage order, and 6 is alpha.
            scratch->ConvertToTrackChannel(src, 3 + c, s);
            report();
            scratch->ApplyFilterMode(nullptr, 14, 0.5f, nullptr);  // squares
            report();
            f->SetChannelFromFloat(scratch, c);
            report();
        }
        scratch->ConvertToTrackChannel(src, 6, s);  // alpha is blurred but not squared
        report();
        f->SetChannelFromFloat(scratch, 3);
        report();
        f->BlurGaussian(radius, direction);
        report();
        for (int c = 0; c < 3; ++c) {
            scratch->ConvertToTrackChannel(f.get(), 3 + c, s);
            report();
            scratch->ApplyFilterMode(nullptr, 12, 0.5f, nullptr);  // square root
            report();
            dst->SetChannelFromFloat(scratch, c);
            report();
        }
        // Copied without a root, because alpha went in unsquared.
        CopyCHannelIntoCHannelScaled(dst, 3, f.get(), 3);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

// Limits this image against the reference one colour channel at a time: s receives the reference's
// channel, t this image's, and the limited t is written back. Alpha is not written back. With
// unmasked 0 both images are left in straight form, which callers must expect.
int KXImage::LimitDifferenceRGB(KXImage* reference, KXImage* s, KXImage* t, const KXImage* amountMap, float amount,
                                uint8_t unmasked, float step, float* cell, QNIdleAndProgressClass* progress)
{
    if (!reference || !s || !t) return kKXErrInput;
    auto report = [&] { KXProgressCellReport(progress, cell, step); };
    try {
        // Sized from s, so s has to match the images being compared.
        KXImagePtr mask = KXNewWorkImage(s->width, s->height, 1, kKXPixelU8);
        CopyCHannelIntoCHannelScaled(mask.get(), 0, reference, 3);
        if (unmasked == 0) {
            // Must precede the channel reads below, so that the limit compares straight colours
            // and not colours scaled by differing alphas.
            EnsureUnpremultiplied();
            reference->EnsureUnpremultiplied();
        }
        for (int c = 0; c < 3; ++c) {
            s->ConvertToTrackChannel(reference, 3 + c, s->maxValue);
            report();
            // Uses the scale of s for both channels, so that their difference is measured in one
            // unit.
            t->ConvertToTrackChannel(this, 3 + c, s->maxValue);
            report();
            if (unmasked == 0)
                t->LimitDifferenceMasked(s, amountMap, mask.get(), amount);
            else
                t->LimitDifference(s, amountMap, amount);
            report();
            SetChannelFromFloat(t, c);
            report();
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
