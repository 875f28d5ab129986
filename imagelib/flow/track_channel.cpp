// Tracking images: single-channel float images that motion is measured on, made from colour
// images by luminance, channel extraction, averages, saturation, hue, colour-opponent measures,
// extrema, a vector angle or enhanced luminance.
#include <algorithm>
#include <cmath>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxluminance.h"

namespace
{

// Turns one source pixel at a time into one float. ConvertToTrackChannel picks T from the source's
// pixel type and calls Value for each pixel; Value selects the formula by mode and either writes a
// result or refuses the pixel. The output scale depends on the mode: some formulas take the factor
// in, some have a fixed scale, and some get the factor in a pass over the finished image. The
// struct holds no state, so rows can be converted in parallel.
template <class T>
struct Track {
    static constexpr bool kInt = !KXPixelTraits<T>::kIsFloat;
    static constexpr bool k16 = KXPixelTraits<T>::kType == kKXPixelU16;
    static constexpr float W = KXPixelTraits<T>::kMax;

    // Weighted luminance with each weight (factor / W x w) rounded to float first.
    static float Luma(const T* p, float factor)
    {
        const float k = factor / W;
        const float wr = (float)((double)k * kKXLumaRed), wg = (float)((double)k * kKXLumaGreen),
                    wb = (float)((double)k * kKXLumaBlue);
        // The sum is formed in extended precision and rounded once to float.
        return (float)((double)wr * p[0] + (double)wg * p[1] + (double)wb * p[2]);
    }

    // One component scaled so that full range maps to about `factor`. The constants for factors 1
    // and 255 are rounded reciprocals: 8-bit 255 at factor 1 gives just under 1, so results must
    // not be compared with 1 exactly.
    static float Channel(T v, float factor)
    {
        if (KXPixelTraits<T>::kType == kKXPixelU8) {
            if (factor == 255.0f) return (float)v;
            if (factor == 1.0f) return (float)v * 0.003921568f;
            return (float)v * factor / 255.0f;
        }
        if (k16) {
            if (factor == 255.0f) return (float)v * 0.00389105058f;
            return (float)v * (factor / 65535.0f);
        }
        if (factor == 1.0f) return (float)v;
        return (float)v * factor;
    }

    static float Median(T r, T g, T b)
    {
        const T mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        if (b == mx || b == mn) return (r == mx || r == mn) ? (float)g : (float)r;
        return (float)b;
    }

    static float Hue(const T* p)
    {
        const float r = (float)p[0] / W, g = (float)p[1] / W, b = (float)p[2] / W;
        const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        // Black and grey have no hue and return 0, which also keeps d from being zero below.
        // Coloured pixels start at 1, so 0 stays unambiguous.
        if (!(mx > 0.0f) || mx == mn) return 0.0f;
        const float d = mx - mn;
        float h;
        // h counts sixths of the colour circle from red. In the red sector it reduces to (g - b) /
        // d, negative on the blue side and wrapped by adding 6. Pure green gives 2 and so 2 x
        // 42.333 + 1 = 85.666 for 8-bit.
        if (mx == r) {
            h = (mx - b) / d - (mx - g) / d;
            if (h < 0.0f) h += 6.0f;
        } else if (mx == g) {
            h = 2.0f + (mx - r) / d - (mx - b) / d;
        } else {
            h = 4.0f + (mx - g) / d - (mx - r) / d;
        }
        const float scaled = h * (k16 ? 42.3334f : 42.333f);
        return scaled + 1.0f;
    }

    // Direction of a vector stored in the first two components, with mid-range as zero. The angle
    // from atan2 is mapped to about 0.5 to 255.5: 8-bit (255, 128) has angle 0, so t = 0.5 and the
    // result is 128.
    static float Angle(const T* p)
    {
        float dx, dy;
        if (KXPixelTraits<T>::kType == kKXPixelU8) {
            dx = ((float)p[0] - 128.0f) * 0.0078125f;
            dy = ((float)p[1] - 128.0f) * 0.0078125f;
        } else if (k16) {
            dx = ((float)p[0] - 32768.0f) * 3.0517578e-05f;
            dy = ((float)p[1] - 32768.0f) * 3.0517578e-05f;
        } else {
            dx = ((float)p[0] - 0.5f) * 2.0f;
            dy = ((float)p[1] - 0.5f) * 2.0f;
        }
        // A zero vector has no direction and gives 0, below what real angles produce; a NaN
        // component ends here too.
        if (!(dx * dx + dy * dy > 0.0f)) return 0.0f;
        const float a = (float)std::atan2(dy, dx);
        const float t = (a + 3.14159f) / 6.28318f;
        return t * 255.0f + 0.5f;
    }

    // The value of one pixel; false when the mode writes nothing for this source.
    static bool Value(const T* p, int ch, int mode, float factor, float* out)
    {
        const bool rgb = ch >= 3;
        switch (mode) {
        case 1:
            if (!rgb) return false;
            *out = Luma(p, factor);
            return true;
        case 8:
        // These modes ignore `factor` and use a fixed scale of 255.
        case 9:
        case 20:
        case 22:
            if (!rgb) return false;
            *out = Luma(p, 255.0f);
            return true;
        case 19:
            if (!rgb) return false;
            *out = Luma(p, 1.0f);
            return true;
        case 2: {
            if (!rgb) return false;
            const float k = factor / W * 0.333333f;
            if (kInt) {
                const int sum = (int)p[0] + (int)p[1] + (int)p[2];
                *out = (float)sum * k;
            } else {
                *out = ((float)p[0] + (float)p[1] + (float)p[2]) * k;
            }
            return true;
        }
        // Modes 3 to 6 select components 0 to 3 and, unlike the luminance modes, also work on
        // sources with fewer than three channels.
        case 3:
        case 4:
        case 5:
        case 6: {
            const int c = mode - 3;
            if (c >= ch) return false;  // never read a channel the pixel does not have
            *out = Channel(p[c], factor);
            return true;
        }
        case 7: {
            if (!rgb) return false;
            const T mx = std::max(p[0], std::max(p[1], p[2])), mn = std::min(p[0], std::min(p[1], p[2]));
            const bool nonZero = kInt ? mx > 0 : (float)mx != 0.0f;
            *out = nonZero ? 1.0f - (float)mn / (float)mx : 0.0f;
            return true;
        }
        // The mean of two components, weakened as the third (z) grows. For 8-bit (200, 100, 51),
        // mode 10 gives 150 x 204 / 255 = 120. The 16-bit branch divides once more to land on the
        // same 0 to 255 scale.
        case 10:
        case 11:
        case 12: {
            if (!rgb) return false;
            const int a = mode == 10 ? 0 : mode == 11 ? 1 : 0;
            const int b = mode == 10 ? 1 : 2;
            const int z = mode == 10 ? 2 : mode == 11 ? 0 : 1;
            const float avg = ((float)p[a] + (float)p[b]) / 2.0f;
            if (k16)
                *out = avg * (65535.0f - (float)p[z]) / 65535.0f * 255.0f / 65535.0f;
            else
                *out = avg * (255.0f - (float)p[z]) / 255.0f;
            return true;
        }
        case 13:
            if (!rgb) return false;
            *out = (float)std::max(p[0], std::max(p[1], p[2])) / W;
            return true;
        case 14:
            if (!rgb) return false;
            *out = Median(p[0], p[1], p[2]) / W;
            return true;
        case 15:
            if (!rgb) return false;
            *out = (float)std::min(p[0], std::min(p[1], p[2])) / W;
            return true;
        // Component 0 or 2 minus luminance, shifted by half the range so that a component equal to
        // the luminance gives 0.5.
        case 16:
        case 17: {
            if (!rgb) return false;
            const float y = KXWeightedLuma<float>(p);
            const float c = (float)p[mode == 16 ? 0 : 2];
            *out = (c - y + W / 2.0f) * 1.0f / W;
            return true;
        }
        case 18:
            if (!rgb || !kInt) return false;
            *out = Hue(p);
            return true;
        case 21:
            if (ch < 2) return false;
            *out = Angle(p);
            return true;
        default:
            return false;
        }
    }
};

}  // namespace

// Fills this image from `source`. The destination must already be a single-channel float image of
// matching size; otherwise, or for a mode outside 1 to 22, it is left untouched.
void KXImage::ConvertToTrackChannel(KXImage* source, int mode, float factor)
{
    if (KXIncompatibleSize(this, source)) return;
    if (channels != 1 || pixelType != kKXPixelFloat) return;
    if (mode < 1 || mode > 22) return;
    KXImage* self = this;
    const bool converted = KXWithPixelType(source->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const int ch = source->channels;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* s = source->RowAs<T>(y);
                float* o = self->RowAs<float>(y);
                for (int x = 0; x < self->width; ++x) {
                    float v;
                    // v is set only when Value returns true, so a refused pixel keeps what the
                    // destination held.
                    if (Track<T>::Value(s + (ptrdiff_t)x * ch, ch, mode, factor, &v)) o[x] = v;
                }
            }
        });
    });
    if (!converted) return;
    // Enhancement waits until all rows are written. Modes 20 and 22 start from the same luminance
    // as 8 and 9 but get no enhancement here.
    if (mode == 8) EnhanceByMode(7, 0.5f);
    if (mode == 9) EnhanceByMode(8, 0.5f);
    if (mode == 19) EnhanceByMode(3, 0.5f);
    // Value leaves the factor out for modes 7, 13 to 17 and 21, so it comes in here. Modes 1 and 2
    // already have it in their weights, and for 8 to 12, 18 to 20 and 22 it has no effect.
    if (factor != 1.0f) {
        switch (mode) {
        case 3:
        case 7:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 21:
            Scale(factor);
            break;
        default:
            break;
        }
    }
}
