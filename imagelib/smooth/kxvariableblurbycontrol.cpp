// The control-driven variable blur: a radius map shaped from one channel of a control image,
// the mip variable blur through it, and the final mix; and the fold of a map around a level.
#include <cmath>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/pixel/kxblend.h"
#include "imagelib/smooth/kxfloatbilinear.h"
#include "imagelib/smooth/kxmipvariableblur.h"
#include "imagelib/smooth/kxprogresscell.h"

void KXImage::FoldAroundLevel(float level, float gainBelow, float gainAbove)
{
    if (!KXIsMonoFloat(this)) return;
    const float w = maxValue;
    const float t = w * level, a = w * gainBelow, b = w * gainAbove;
    KXForFloatRows(this, true, [&](float* v, int n) {
        for (int i = 0; i < n; ++i) {
            float r = 0.0f;
            if (v[i] > t)
                r = (v[i] - t) * b;
            else if (v[i] < t)
                r = a * (t - v[i]);
            if (!(r >= 0.0f)) r = 0.0f;
            if (r > 1.0f) r = 1.0f;
            v[i] = r;
        }
    });
}

namespace {

// The map value at (x, y), clamped into the map (a position that is not a number counts as 0),
// on the 0..1 scale. An empty map has no value to read: 0, which the fold of an empty map never uses.
float MapValueAt(const KXImage& map, float x, float y)
{
    if (map.width < 1 || map.height < 1) return 0.0f;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > (float)(map.width - 1)) x = (float)(map.width - 1);
    if (!(y >= 0.0f)) y = 0.0f;
    if (y > (float)(map.height - 1)) y = (float)(map.height - 1);
    return (float)(KXFloatBilinearAt(map, x, y) / (double)map.maxValue);
}

// maskMode 2: the map := 0 where the unshaped map was 0; 3: := 1 where it was full.
void KeepMaskedValues(KXImage* map, const KXImage* mask, int maskMode)
{
    const uint8_t key = maskMode == 2 ? 0 : 255;
    const float value = maskMode == 2 ? 0.0f : 1.0f;
    for (int y = 0; y < map->height; ++y) {
        float* f = map->RowAs<float>(y);
        const uint8_t* m = mask->Row(y);
        for (int x = 0; x < map->width; ++x)
            if (m[x] == key) f[x] = value;
    }
}

}  // namespace

int KXVariableBlurByControl(KXImage* dst, KXImage* src, KXImage* control, int blurMode, int controlChannel,
                            float amount, int levelMode, uint8_t invert, int filterMode, float gamma, float x, float y,
                            float level, float gainBelow, float gainAbove, float mix, int mixMode, int maskMode,
                            float preBlur, int choke, QNIdleAndProgressClass* parent)
{
    if (!dst || !src) return kKXErrInput;
    QNIdleAndProgressClass progress(parent);
    float cell = 0.0f;
    auto report = [&] { KXProgressCellReport(&progress, &cell, 0.025f); };
    int result = 0;
    try {
        KXImagePtr map = KXNewWorkImage(src->width, src->height, 1, kKXPixelFloat);
        KXImagePtr mask = KXNewWorkImage(src->width, src->height, 1, kKXPixelU8);
        // Cleared first: a channel outside 1..4, or a control image of another size, gives 0.
        map->FillFloat(0.0f);
        if (!control) {
            dst->FillRGBA(1.0f, 0.0f, 0.0f, 1.0f);
            return 0;
        }
        if (controlChannel >= 1 && controlChannel <= 4) map->ConvertToTrackChannel(control, 2 + controlChannel, 1.0f);
        report();
        const bool invertAfterFilter = gamma < 0.0f;
        if (invertAfterFilter) gamma = -gamma;
        if (maskMode > 1) {
            mask->MaskFromFloat(map.get(), 255.0f);
            report();
        }
        if (invert) {
            map->InvertFloat();
            report();
        }
        if (filterMode == 2 || filterMode == 3) {
            map->ApplyFilterMode(nullptr, filterMode == 2 ? 14 : 12, 0.5f, nullptr);
            report();
        }
        if (invertAfterFilter) {
            map->InvertFloat();
            report();
        }
        if (levelMode == 3) {
            map->FoldAroundLevel(MapValueAt(*map, x, y), gainBelow, gainAbove);
            report();
        } else if (levelMode == 4) {
            map->FoldAroundLevel(level, gainBelow, gainAbove);
            report();
        }
        if (levelMode >= 2) {
            map->GammaGainOffsetContrast(gamma, 1.0f, 0.0f, 1.0f);
            report();
        }
        if (maskMode == 2 || maskMode == 3) {
            KeepMaskedValues(map.get(), mask.get(), maskMode);
            report();
        }
        if (blurMode == 3) {
            // Refills the map under the transparent pixels of the control image.
            KXImagePtr transparent = KXNewWorkImage(control->width, control->height, 1, kKXPixelFloat);
            if (control->HasTransparency()) {
                CopyCHannelIntoCHannelScaled(transparent.get(), 0, control, 3);
                report();
                transparent->ThresholdFloat(0.005f);
                report();
                transparent->InvertFloat();
                transparent->MatteChoke((float)choke);
                map->FillHoles(transparent.get(), &progress);
                report();
            }
        }
        if (blurMode == 1) {
            dst->SetRGBAFromFloat(map.get());
            report();
            return 0;
        }
        if (preBlur != 0.0f) {
            map->BlurGaussian(preBlur * amount, 0);
            report();
        }
        progress.SetRange(0.2f, 0.7f);
        KXCopyImage(dst, src);
        if (blurMode >= 2 && blurMode <= 4)
            result = MipVariableBlurRGBA(dst, src, map.get(), amount, &progress);
        else if (blurMode == 5)
            result = MipVariableBlurRGBA(dst, src, map.get(), amount * 0.5f, &progress);
        if (mixMode > 1 && mix != 1.0f) {
            if (mixMode == 2)
                KXBlendMP(dst, src, mix);
            else if (mixMode == 3)
                dst->BlendOverOrder(src, mix);
            report();
        }
    } catch (KXErr e) {
        return e;
    }
    return result;
}
