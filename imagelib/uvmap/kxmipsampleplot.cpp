// The two sample plotters: one routine, a write policy each.
#include "imagelib/uvmap/kxmipsampleplot.h"

#include "imagelib/core/kximage.h"
#include "imagelib/mesh/kxmeshwarp.h"
#include "imagelib/warp/kxmipmap.h"

namespace
{

// Folds the sample into the running sum and counts the hit.
struct AccumulateSample {
    // The sum and the count are read, added to and written back without a lock, so calls that hit
    // the same pixel must not overlap. Starting from zero, samples of 0.2 and 0.6 leave a sum of
    // 0.8 and a count of 2, which divide to 0.4.
    static void Put(float* pixel, float* count, const float* sample, int n)
    {
        for (int c = 0; c < n; ++c) pixel[c] = pixel[c] + sample[c];
        *count = *count + 1.0f;
    }
};

// Overwrites the pixel; the half is added whatever the target's type.
struct WriteSample {
    static void Put(float* pixel, float*, const float* sample, int n)
    {
        for (int c = 0; c < n; ++c) pixel[c] = sample[c] + 0.5f;
    }
};

bool Inside(const KXImage* image, int x, int y) { return x < image->width && y < image->height; }

// The policy is chosen at compile time, so both plotters pass the same checks, even those on the
// count image that WriteSample leaves alone.
template <class Policy>
void PlotSample(const MeshWarpContext* context, int x, int y, float u, float v, float level)
{
    if (!context || x < 0 || y < 0 || x >= context->targetWidth || y >= context->targetHeight) return;
    const KXImage* target = context->target;
    const KXImage* count = context->countImage;
    const KXMipMap* mipMap = context->mipMap;
    if (!target || !count || !mipMap || !target->data || !count->data) return;
    if (mipMap->levelCount < 1 || !mipMap->levels || !mipMap->levels[0]) return;
    const int n = mipMap->levels[0]->channels;
    // The limit of 4 matches the local sample buffer; a target with more channels than the mip-map
    // keeps its extra ones unchanged.
    if (n < 1 || n > 4 || target->pixelType != kKXPixelFloat || target->channels < n) return;
    // Inside tests only the upper bounds, since negative coordinates were turned away by the first
    // check.
    if (count->pixelType != kKXPixelFloat || !Inside(target, x, y) || !Inside(count, x, y)) return;
    float sample[4];
    mipMap->SampleFloat(sample, level, u, v);
    Policy::Put(reinterpret_cast<float*>(target->PixelAddress(x, y)),
                reinterpret_cast<float*>(count->PixelAddress(x, y)), sample, n);
}

}  // namespace

void MeshWarpAccumMipSample(const MeshWarpContext* context, int16_t x, int16_t y, float u, float v, float level)
{
    PlotSample<AccumulateSample>(context, x, y, u, v, level);
}

void MeshWarpWriteMipSample(const MeshWarpContext* context, int16_t x, int16_t y, float u, float v, float level)
{
    PlotSample<WriteSample>(context, x, y, u, v, level);
}
