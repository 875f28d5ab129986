// The numbered filters of 1-channel float images: detail measures against a blurred copy, remaps
// around the image mean and fixed tone curves.
#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// Clamps into [0, W], the lower bound tested first (a NaN passes).
inline float ClampToWhite(long double r, long double W)
{
    if (r < 0) return 0.0f;
    if (r > W) return (float)W;
    return (float)r;
}

// Scratch := this, blurred by r.
void BlurredCopy(KXImage* scratch, const KXImage* img, float r, bool blur)
{
    KXCopyImage(scratch, img);
    if (blur) scratch->BlurGaussian(r, 0);
}

// Local contrast against the blurred copy; the outermost rows and columns keep their values.
void LocalContrast(KXImage* img, const KXImage* blurred)
{
    const long double W = img->maxValue;
    // Eight neighbours are summed, so dividing by 8 * W gives their mean difference as a fraction
    // of white, and the square root lifts weak contrast. With W = 255 and every neighbour 63.75
    // away, S = 510, S / D = 0.25 and the result is 127.5.
    const float D = (float)(W * 8);
    const int w = std::min(img->width, blurred->width), h = std::min(img->height, blurred->height);
    // Writing in place is fine because the neighbours come from the blurred copy; only the centre
    // is read from this image, before it is overwritten. With fewer than 3 common rows or columns
    // nothing changes.
    for (int y = 1; y < h - 1; ++y) {
        float* v = img->RowAs<float>(y);
        const float* rows[3] = {blurred->RowAs<const float>(y - 1), blurred->RowAs<const float>(y),
                                blurred->RowAs<const float>(y + 1)};
        for (int x = 1; x < w - 1; ++x) {
            const long double c = v[x];
            long double S = 0;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dy == 1 && dx == 0) continue;
                    S += (float)std::fabs(c - rows[dy][x + dx]);
                }
            v[x] = (float)(W * sqrtf((float)(S / D)));
        }
    }
}

// Posterisation to n - 1 levels.
void Posterise(KXImage* img, float amount)
{
    const float a = (float)((long double)amount + 1);
    // Rounds amount + 1 to the nearest whole number for positive amounts, so 4 gives n = 5 and
    // four output levels.
    const int n = KXTruncInt32((double)a + 0.5);
    if (n > 16383) return;
    const long double W = img->maxValue;
    // Two levels need their own branch, since s2 below would divide by zero at n = 2. A value of
    // exactly half white goes to black.
    if (n <= 2) {
        KXForFloatRows(img, false, [&](float* v, int count) {
            for (int i = 0; i < count; ++i) v[i] = v[i] > W * 0.5L ? img->maxValue : 0.0f;
        });
        return;
    }
    // s1 sets the width of the input bins and s2 the spacing of the output levels. With W = 255
    // and n = 5 they are 63.75 and 85: an input of 100 falls in bin 1 and becomes 85.
    const long double s1 = W / (n - 1), s2 = W / (n - 2);
    KXForFloatRows(img, false, [&](float* v, int count) {
        for (int i = 0; i < count; ++i) {
            // A NaN has no integer bin, so it is left as it is before the conversion.
            if (std::isnan(v[i])) continue;
            long double r = (long double)KXTruncInt32L(v[i] / s1) * s2;
            // An input of exactly W lands one bin too high (bin 4 above, giving 340), so it is
            // pulled back to white.
            v[i] = r > W ? img->maxValue : (float)r;
        }
    });
}

}  // namespace

// Modes 1, 3, 4 and 19 work from a copy in scratch, modes 7, 8, 9 and 15 from the image mean, and
// the remaining ones on each pixel alone. The mask influences the mean only; it does not limit
// which pixels are changed.
void KXImage::ApplyFilterMode(KXImage* scratch, unsigned int mode, float amount, const KXImage* mask)
{
    // mode is unsigned, so a negative number passed by a caller turns into a large one and is
    // refused here too.
    if (mode > 20 || !KXIsFloatData(this)) return;
    // Only these modes touch scratch; for the others it may be null.
    const bool usesScratch = mode == 1 || mode == 3 || mode == 4 || mode == 19;
    if (usesScratch && !KXIsFloatData(scratch)) return;
    const long double W = maxValue;
    const float r = (float)((double)amount * 0.1);
    long double m = 0, L = 0;
    // The mean has to be taken before the switch, while the pixels are still unmodified. L is the
    // mean held within 0..W, which also turns MeanFloat's negative refusal codes into 0.
    if (mode == 7 || mode == 8 || mode == 9 || mode == 15) {
        m = MeanFloat(mask);
        L = m < 0 ? 0 : m;
        if (L > W) L = W;
    }
    switch (mode) {
    case 1:
        BlurredCopy(scratch, this, r, true);
        SquaredDifferenceDivided(scratch, 0.25f);
        break;
    case 3:
        // A tiny amount skips the blur but not the copy, as the filter still takes its source from
        // scratch.
        BlurredCopy(scratch, this, r, (double)amount > 0.01);
        SobelMagnitudeFrom(scratch);
        break;
    case 4:
        BlurredCopy(scratch, this, r, (double)amount > 0.01);
        LaplacianClampedFrom(scratch);
        break;
    case 7: AbsDifferenceFromValue((float)L); break;
    case 8: DistanceFromLevelFloat((float)L); break;
    case 9: FillFloat((float)m); break;
    case 15: FoldedDifferenceFloat((float)L); break;
    case 19:
        BlurredCopy(scratch, this, r, true);
        LocalContrast(this, scratch);
        break;
    case 20: Posterise(this, amount); break;
    default:
        KXForFloatRows(this, false, [&](float* v, int n) {
            for (int i = 0; i < n; ++i) {
                const float x = v[i];
                switch (mode) {
                // Computes exp(x / 16) / 256, which is about 0.004 at x = 0 and reaches 255 near x
                // = 177.
                case 10: v[i] = ClampToWhite((long double)expf(x * 0.0625f) * 0.00390625L, W); break;
                case 11:
                    // log of a negative value has no meaning here: it maps like 0, to 0
                    v[i] = x <= 0 ? 0.0f : ClampToWhite((float)(std::log((double)(x * 16.0f)) * 16.0), W);
                    break;
                case 12: {
                    // Square root curve on the fraction of white: with W = 255, 63.75 is 0.25, its
                    // root 0.5, the result 127.5.
                    const float t = (float)(x / W);
                    v[i] = t <= 0 ? 0.0f : (float)(sqrtf(t) * W);
                    break;
                }
                case 13: {
                    const double dv = x;
                    float q = (float)((std::sin(dv) / std::cos(dv)) / std::tan(dv));
                    if (std::isnan(q)) q = 1.0f;  // where tan is 0 the ratio's limit
                    v[i] = ClampToWhite((long double)(float)((double)q + 3.14159) * 8, W);
                    break;
                }
                case 14: {
                    // Squared curve, darkening the midtones: with W = 255, 127.5 becomes 63.75.
                    const long double t = x / W;
                    v[i] = t == 0 ? 0.0f : (float)(t * t * W);
                    break;
                }
                case 16: {
                    // Tent curve: rises from 0 to white at half white, then falls back to 0 at
                    // white. With W = 255 both 63.75 and 191.25 give 127.5.
                    const long double h = W * 0.5L;
                    if (x <= h)
                        v[i] = (float)(W - (float)(W - 2.0L * x));
                    else
                        v[i] = (float)(W - 2.0L * (x - h));
                    break;
                }
                case 17: {
                    // Falling ramp, white at 0 and black from amount upwards; amount is in pixel
                    // units. With W = 255 and amount = 100, 40 becomes 255 - 40 * 2.55 = 153.
                    const long double k = W / amount;
                    v[i] = x < amount ? (float)(W - x * k) : 0.0f;
                    break;
                }
                case 18: {
                    // Rising ramp, black up to amount and white at W. With W = 255 and amount =
                    // 55, k is 1.275 and 155 becomes 127.5.
                    const long double k = W / (W - amount);
                    v[i] = x > amount ? (float)((x - (long double)amount) * k) : 0.0f;
                    break;
                }
                default: break;  // 0, 2, 5, 6: nothing
                }
            }
        });
        break;
    }
}

void KXImage::ApplyFilterModeUnmasked(KXImage* scratch, unsigned int mode, float amount)
{
    // The null mask makes the mean modes use the plain average of all pixels.
    ApplyFilterMode(scratch, mode, amount, nullptr);
}
