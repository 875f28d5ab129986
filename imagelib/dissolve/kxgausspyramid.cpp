// The Gaussian pyramid and the pyramid of smoothed unit steps.
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/dissolve/kxpyramid.h"
#include "imagelib/dissolve/kxpyramidlevels.h"

GaussPyramid::GaussPyramid(int w, int h)
    : levels(KXNewPyramidLevels(KXPyramidLevelCount(w, h), w, h, true)),
      count(KXPyramidLevelCount(w, h)),
      width(w),
      height(h)
{
}

GaussPyramid::~GaussPyramid() { KXDeletePyramidLevels(levels, count); }

void GaussPyramid::Build(const KXImage* image, int channel)
{
    if (!image || (image->pixelType != kKXPixelU8 && image->pixelType != kKXPixelU16)) return;
    if (!KXPyramidChannelFits(image, channel, width, height)) {
        KXPyramidRefused();
        return;
    }
    KXLoadPyramidChannel(levels[0], image, channel);
    KXPyramidGaussPass(levels, count);
}

// The step pyramid halves its length while the half stays above 9: the square pyramid's rule.
GaussStepOneDPyramid::GaussStepOneDPyramid(int len)
    : levels(KXNewPyramidLevels(KXPyramidLevelCount(len, len), len, 1, false)),
      count(KXPyramidLevelCount(len, len)),
      length(len)
{
    // A failing blur leaves no object behind, so no destructor: free the levels here.
    try {
        InitProfiles();
    } catch (...) {
        KXDeletePyramidLevels(levels, count);
        throw;
    }
}

GaussStepOneDPyramid::~GaussStepOneDPyramid() { KXDeletePyramidLevels(levels, count); }

void GaussStepOneDPyramid::InitProfiles()
{
    for (int k = 0; k < count; ++k) {
        KXImage* level = levels[k];
        const int w = level->width;
        if (w < 1) continue;
        float* v = level->RowAs<float>(0);
        for (int x = 0; x < w; ++x) v[x] = x < w / 2 ? 0.0f : 1.0f;
        level->BlurBox(5.0f, 0);
        level->BlurGaussian((float)w * 0.5f, 0);
        float lo = v[0], hi = v[0];
        for (int x = 1; x < w; ++x) {
            if (v[x] < lo) lo = v[x];
            if (v[x] > hi) hi = v[x];
        }
        // A profile too narrow to rise keeps its values: there is no span to divide by.
        if (std::fabs(hi - lo) < 0.0001) {
            std::fputs("what?\n", stderr);
            continue;
        }
        for (int x = 0; x < w; ++x) v[x] = (v[x] - lo) / (hi - lo);
    }
}

float GaussStepOneDPyramid::Lookup(int k, float x) const
{
    const KXImage* level = levels[k];
    if (level->width < 1) return 0.0f;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    const float* v = level->RowAs<const float>(0);
    const float a = (float)(level->width - 1);
    const float p = a * x;
    const int c = KXTruncInt32(p);
    if ((float)c >= a) return v[c];
    return v[c] + (p - (float)c) * (v[c + 1] - v[c]);
}
