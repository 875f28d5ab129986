// Frame comparison pictures: a grey luminance difference, a blend, and two-colour pictures of a
// per-pixel measure of each frame (local luminance deviation or luminance gradient).
#include "imagelib/retime/kxcompareframes.h"

#include <cmath>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/filter/kxluminance.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxlumadisplay.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

template <class T>
void CompareFramesDifferenceRow(T* p, const T* o, int width, double d)
{
    constexpr double kFull = KXPixelTraits<T>::kMax;
    for (int x = 0; x < width; ++x, p += 4, o += 4) {
        double g = std::fabs((double)KXLuminance(p) - (double)KXLuminance(o)) / d;
        if (g >= kFull) g = kFull;
        const T grey = KXStore<T>::RoundLow(g);  // float: g itself
        p[0] = p[1] = p[2] = grey;
        p[3] = (T)kFull;
    }
}

// Both frames 4-channel of one supported pixel type and one size: the row workers read the other
// frame as this frame's format, so anything else would read outside it.
bool FramesFit(const KXImage* self, const KXImage* other)
{
    return KXIsColourImage(self) && !KXIncompatibleSizeFormat(self, other);
}

void LuminanceDifference(KXImage* self, const KXImage* other, float x)
{
    // Just below 0.001: as x reaches 1 the difference is magnified about a thousand times.
    const float d = x > 0.999f ? 0.0009999871f : 1.0f - x;
    if (!FramesFit(self, other)) return;
    CompareFramesDifferenceArgs args{self, other, &d};
    QNMP_Dispatch(QNMP_ThreadCount(self->height), self->height, CompareFramesDifferenceRows, &args);
}

// Mode 2 (local deviation) or 3 (gradient) of each frame's luminance, side by side.
void CompareMeasures(KXImage* self, const KXImage* other, int mode, float x)
{
    if (!FramesFit(self, other)) return;
    const int w = self->width, h = self->height;
    KXImagePtr s = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    KXImagePtr a = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    KXImagePtr b = KXNewWorkImage(w, h, 1, kKXPixelFloat);
    a->LumaFrom(self);
    b->LumaFrom(other);
    if (mode == 2) {
        KXCopyImage(s.get(), a.get());
        a->NeighbourDeviation(s.get());
        KXCopyImage(s.get(), b.get());
        b->NeighbourDeviation(s.get());
    } else {
        // With these amounts the filter's scratch copy stays unblurred: 0.01 is not above its
        // blur threshold and 0.2 gives a one-tap kernel.
        KXCopyImage(s.get(), a.get());
        a->ApplyFilterModeUnmasked(s.get(), 3, 0.01f);
        KXCopyImage(s.get(), b.get());
        b->ApplyFilterModeUnmasked(s.get(), 3, 0.2f);
        a->ScaleFloatClamp255(2.0f);
        b->ScaleFloatClamp255(2.0f);
    }
    self->FillRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    KXLumaDifferenceMatte(self, a.get(), b.get(), x);
}

}  // namespace

void CompareFramesDifferenceRows(int, bool, int first, int last, void* argument)
{
    const CompareFramesDifferenceArgs* args = static_cast<const CompareFramesDifferenceArgs*>(argument);
    KXImage* self = args->self;
    const KXImage* other = args->other;
    const double d = *args->divisor;
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = first; y <= last; ++y)
            CompareFramesDifferenceRow(self->RowAs<T>(y), other->RowAs<const T>(y), self->width, d);
    });
}

int KXImage::CompareFrames(const KXImage* other, int mode, float x)
{
    try {
        switch (mode) {
        case 0:
            LuminanceDifference(this, other, x);
            break;
        case 1:
            KXBlendMP(this, other, x);
            break;
        case 2:
        case 3:
            CompareMeasures(this, other, mode, x);
            break;
        default:
            break;
        }
    } catch (KXErr e) {
        return (int)e;
    }
    return 0;
}

void KXImage::NeighbourDeviation(const KXImage* source)
{
    if (KXIncompatibleSize(this, source) || pixelType != kKXPixelFloat || source->pixelType != kKXPixelFloat ||
        channels != 1 || source->channels != 1)
        return;
    if (width < 3 || height < 3) return;
    for (int r = 1; r <= height - 2; ++r) {
        float* out = RowAs<float>(r);
        const float* rows[3] = {source->RowAs<const float>(r - 1), source->RowAs<const float>(r),
                                source->RowAs<const float>(r + 1)};
        for (int c = 1; c <= width - 2; ++c) {
            const float v = out[c];
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (k == 1 && dc == 0) continue;  // the pixel's own source value is not used
                    sum += (double)std::fabs(v - rows[k][c + dc]);
                }
            }
            out[c] = (float)std::sqrt(sum / 8.0);
        }
    }
}
