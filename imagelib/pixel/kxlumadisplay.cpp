// Luminance maps from colour images, their scaling, and the two-map difference display; each
// runs in row bands and is written once over the pixel type.
#include "imagelib/pixel/kxlumadisplay.h"

#include <cmath>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxluminance.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

bool IsFloatPlane(const KXImage* img) { return img && img->data && img->pixelType == kKXPixelFloat; }

// Limited to 0..1; NaN gives 0, so that no undefined value reaches an integer pixel.
double Limit01(double v)
{
    if (!(v > 0.0)) return 0.0;
    return v > 1.0 ? 1.0 : v;
}

}  // namespace

// Returns 1 before anything is written when the images do not fit. Only the first component of
// each destination pixel is set, since d advances by the channel count.
int KXImage::LumaFrom(const KXImage* src)
{
    if (KXIncompatibleSize(this, src)) return 1;
    if (!IsFloatPlane(this) || !KXIsColourImage(src)) return 1;
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        constexpr double M = KXFullScale<T>();
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* p = src->RowAs<const T>(y);
                float* d = RowAs<float>(y);
                for (int x = 0; x < width; ++x, p += 4, d += channels) {
                    if constexpr (KXPixelTraits<T>::kIsFloat) {
                        *d = KXLuminance(p);
                    } else {
                        // Each term is divided by full scale, so integer sources of either depth
                        // land on 0..1: an 8-bit (255, 0, 0) gives 0.29. The cap below absorbs
                        // rounding above 1; float sources are stored without it.
                        const double l = p[0] * kKXLumaRed / M + p[1] * kKXLumaGreen / M + p[2] * kKXLumaBlue / M;
                        *d = (float)(l > 1.0 ? 1.0 : l);
                    }
                }
            }
        });
    });
    return 0;
}

void KXImage::ScaleFloatClamp255(float factor)
{
    if (!IsFloatPlane(this)) return;
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* p = RowAs<float>(y);
            for (int x = 0; x < width; ++x) {
                // Only the top is limited; negative values stay negative.
                const double v = (double)factor * p[x];
                p[x] = (float)(v > 255.0 ? 255.0 : v);
            }
        }
    });
}

int KXLumaDifferenceMatte(KXImage* out, const KXImage* lumaA, const KXImage* lumaB, float x)
{
    if (KXIncompatibleSize(out, lumaA) || KXIncompatibleSize(out, lumaB)) return 1;
    if (!KXIsColourImage(out) || !IsFloatPlane(lumaA) || !IsFloatPlane(lumaB)) return 1;
    // Written as a negated comparison so that NaN also becomes 0.001, which leaves a scale of
    // about 1.0005.
    if (!(x >= 0.001f)) x = 0.001f;
    const float k = 1.0f - x / 2.0f;
    // From x = 2 on there is no positive scale left: the brightening is taken at its limit,
    // every luminance above 0 shows full.
    const double s = k > 0.0f ? 1.0 / k : INFINITY;
    // Only values in 0..1 are scaled; larger ones go to full through Limit01. Keeping 0 out of the
    // product matters when s is infinite, because 0 x infinity is NaN; black thus stays black for
    // any x.
    auto brighten = [s](double v) { return Limit01(v > 0.0 && v <= 1.0 ? v * s : v); };
    KXWithPixelType(out->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        constexpr double M = KXFullScale<T>();
        QNMP_ParallelRows(out->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const float* a = lumaA->RowAs<const float>(y);
                const float* b = lumaB->RowAs<const float>(y);
                T* p = out->RowAs<T>(y);
                for (int i = 0; i < out->width; ++i, p += 4, a += lumaA->channels, b += lumaB->channels) {
                    // With x = 1 the scale is 2, so luminances 0.3 and 0.2 become 0.6 and 0.4, in
                    // 8 bits (153, 102, 102): red where A is brighter, cyan where B is.
                    p[0] = KXStore<T>::RoundLow(brighten(*a) * M);
                    p[1] = p[2] = KXStore<T>::RoundLow(brighten(*b) * M);
                    p[3] = (T)M;
                }
            }
        });
    });
    return 0;
}
