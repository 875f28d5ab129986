// Shock sharpening: a 3x3 minimum/maximum filter that pushes each pixel toward the extreme of its
// window on its own side of the window's mid-range, optionally restricted by an 8-bit mask.
#include <cstdint>

#include "imagelib/core/kxcopy.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/smooth/kxframe3x3.h"
#include "imagelib/smooth/kxneighbourhood.h"

namespace {

// A window whose mask values (bytes / 255) sum to less than this keeps its pixel.
const double kMaskGate = 0.1;

struct ShockRule {
    const KXImage* mask;
    double strength;
    KX3x3Rows<uint8_t, 1> maskRows;

    void Row(int y)
    {
        if (mask) maskRows = KX3x3Rows<uint8_t, 1>(mask, y);
    }

    void operator()(const KX3x3Block<float, 1>& b, float* out, int x)
    {
        const double c = *b.Centre();
        double lo = c, hi = c;
        int count = 1;
        KX3x3Block<uint8_t, 1> m{};
        if (mask) {
            m = maskRows.At(x);
            double sum = *m.Centre() / 255.0;
            for (int k = 0; k < 8; ++k) sum += *m.Ring(k) / 255.0;
            if (sum < kMaskGate) return;
        }
        for (int k = 0; k < 8; ++k) {
            if (mask && *m.Ring(k) == 0) continue;
            const double v = *b.Ring(k);
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            ++count;
        }
        if (count < 2 || hi == lo) return;
        const double mid = lo + (hi - lo) * 0.5;
        double v;
        if (c < mid)
            v = c + strength * (hi - c);
        else if (c > mid)
            v = c - strength * (c - lo);
        else
            return;
        if (v < 0.0) v = 0.0;
        if (v > 255.0) v = 255.0;
        *out = (float)v;
    }
};

}  // namespace

void ShockSharpen(KXImage* dst, const KXImage* src, float strength, const KXImage* mask)
{
    if (!KXIsMonoFloat(dst) || !KXIsMonoFloat(src) || KXIncompatibleSize(dst, src)) return;
    if (mask && (mask->channels != 1 || mask->pixelType != kKXPixelU8 || KXIncompatibleSize(mask, src))) return;
    KXCopyImage(dst, src);
    KX3x3Pass<float, 1>(dst, src, false, ShockRule{mask, strength, {}});
}
