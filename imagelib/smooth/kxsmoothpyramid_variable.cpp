// Variable smoothing and detail enhancement: each an entry that builds the pyramid and bounds the
// amount, a pass that turns the amount into a level factor, and a per-pixel loop that reads the
// pyramid. The loops run on the calling thread; only the blurs of Build use the thread pool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/smooth/kxsmoothpyramid.h"

namespace {

const float kMaxPassAmount = 64.0f;

// Passes before a long run starts watching for a pass that changes nothing: by then the squared
// map holds only 0 and 255.
const uint64_t kWatchedPasses = 16;

// v := trunc(v v / 255 + 0.5): 255 stays 255, 128 becomes 64, 16 becomes 1, 1 becomes 0.
// True when no value changed (the map holds only 0 and 255).
bool SquareMap(KXImage* map)
{
    bool steady = true;
    for (int y = 0; y < map->height; ++y) {
        uint8_t* p = map->Row(y);
        for (int x = 0; x < map->width; ++x) {
            const uint8_t v = (uint8_t)((double)(p[x] * p[x]) / 255.0 + 0.5);
            steady = steady && v == p[x];
            p[x] = v;
        }
    }
    return steady;
}

// The same bits in every pixel of two 1-channel float images of one size.
bool SameFloats(const KXImage& a, const KXImage& b)
{
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), sizeof(float) * (size_t)a.width) != 0) return false;
    return true;
}

}  // namespace

float KXSmoothLevelFactor(float amount)
{
    return (float)(std::sqrt((double)(amount * 0.0078125f)) * 0.8);
}

void KXSmoothPyramid::VariableSmooth(KXImage* image, const KXImage* amountMap, float amount,
                                     QNIdleAndProgressClass* progress)
{
    if (!amountMap) return;
    KXImagePtr map = KXNewWorkImage(amountMap->width, amountMap->height, 1, kKXPixelU8);
    if (amountMap->width == 0) return;
    KXCopyImage(map.get(), amountMap);
    if (!std::isfinite(amount) || !(amount > 0.0f)) return;
    // The pass count is formed once: counting down a float amount stalls once 64 falls below
    // its precision.
    const double passes = std::ceil((double)amount / (double)kMaxPassAmount);
    const uint64_t count = passes >= 18446744073709549568.0 ? UINT64_MAX : (uint64_t)passes;
    // Long runs watch for a whole pass that changes nothing (it then repeats to the last pass);
    // short ones never pay for the copy it takes.
    KXImagePtr before;
    if (count > kWatchedPasses && KXIsMonoFloat(image))
        before = KXNewWorkImage(image->width, image->height, 1, kKXPixelFloat);
    for (uint64_t i = 0; i < count; ++i) {
        if (progress) progress->Idle();
        const bool whole = i + 1 < count;
        const bool watch = before && whole && i >= kWatchedPasses;
        if (watch) KXCopyImage(before.get(), image);
        Build(image);
        const float pass = whole ? kMaxPassAmount : (float)((double)amount - (double)kMaxPassAmount * (double)(count - 1));
        VariableSmoothPass(image, map.get(), pass);
        const bool mapSteady = SquareMap(map.get());
        if (watch && mapSteady && SameFloats(*before, *image)) i = count - 2;  // on to the last pass
    }
}

void KXSmoothPyramid::VariableSmoothPass(KXImage* image, const KXImage* amountMap, float amount)
{
    UpdateLevelCount();
    if (std::isnan(amount)) return;
    SmoothByAmountMap(image, amountMap, KXSmoothLevelFactor(amount));
}

void KXSmoothPyramid::SmoothByAmountMap(KXImage* image, const KXImage* amountMap, float levelFactor)
{
    const int n = CountLevels();
    if (n == 0 || !KXIsMonoFloat(image) || !amountMap || !amountMap->data) return;
    KXSmoothPyramidRead table[256];
    for (int i = 0; i < 256; ++i) table[i] = PrepareRead((float)i / 255.0f * (float)n * levelFactor);
    const int w = std::min(image->width, amountMap->width), h = std::min(image->height, amountMap->height);
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = amountMap->Row(y);
        float* v = image->RowAs<float>(y);
        for (int x = 0; x < w; ++x) v[x] = table[m[x]].At((float)x, (float)y);
    }
}

void KXSmoothPyramid::EnhanceDetail(KXImage* image, float amount, float strength)
{
    if (amount > kMaxPassAmount) amount = kMaxPassAmount;
    Build(image);
    EnhanceDetailPass(image, amount, -strength);
}

void KXSmoothPyramid::EnhanceDetailPass(KXImage* image, float amount, float weight)
{
    UpdateLevelCount();
    const float a = KXSmoothLevelFactor(amount > kMaxPassAmount ? kMaxPassAmount : amount);
    AccumulateDetail(image, a, weight);
}

void KXSmoothPyramid::AccumulateDetail(KXImage* image, float levelFactor, float weight)
{
    if (CountLevels() == 0 || !KXIsMonoFloat(image)) return;
    KXSmoothPyramidRead t[8];
    for (int i = 0; i < 8; ++i) t[i] = PrepareRead((float)(i + 1) * 0.125f * levelFactor);
    for (int y = 0; y < image->height; ++y) {
        float* row = image->RowAs<float>(y);
        for (int x = 0; x < image->width; ++x) {
            const float v = row[x];
            float h = 0.0f;
            for (int i = 0; i < 8; ++i) h = h - (v - t[i].At((float)x, (float)y)) * weight;
            row[x] = v + h * 0.125f;
        }
    }
}
