// Enhancement by mode: turns a 1-channel float image into a feature image (local contrast,
// gradient length, Laplacian, amplification, distance from the mean).
#include <memory>

#include "imagelib/core/kxcopy.h"
#include "imagelib/filter/kxfloatrows.h"

namespace {

// A 1-channel float work image of the image's size; on failure the image is cleared and the
// constructor's error code thrown.
std::unique_ptr<KXImage> NewWorkImage(KXImage* img)
{
    std::unique_ptr<KXImage> work(QN_NEW KXImage(0, img->width, img->height, 1, kKXPixelFloat, 0));
    if (work->error != 0) {
        const int code = work->error;
        work.reset();
        img->FillRGBA(0, 1, 1, 1);
        KXThrowIfError(code);
    }
    return work;
}

}  // namespace

void KXImage::EnhanceByMode(int mode, float amount)
{
    // Every mode reads this image as one float per pixel.
    if (!KXIsMonoFloat(this)) return;
    const long double W = maxValue;
    switch (mode) {
    case 1: {
        std::unique_ptr<KXImage> work = NewWorkImage(this);
        KXCopyImage(work.get(), this);
        work->BlurGaussian(3.0f, 0);
        const float m = MeanAbsDifference(work.get());
        const float a = amount < 0.01f ? 0.01f : amount;
        const float a2 = a * a;
        const float wa2 = (float)(W * a2);
        const float d = (float)((long double)m / W * wa2);
        // An image equal to its blur has no local contrast: 0 rather than 0 / 0.
        if (d == 0.0f)
            FillFloat(0.0f);
        else
            SquaredDifferenceDivided(work.get(), d);
        break;
    }
    case 3: {
        std::unique_ptr<KXImage> work = NewWorkImage(this);
        KXCopyImage(work.get(), this);
        SobelMagnitudeFrom(work.get());
        break;
    }
    case 4: {
        std::unique_ptr<KXImage> work = NewWorkImage(this);
        KXCopySameLayout(work.get(), this);
        LaplacianClampedFrom(work.get());
        break;
    }
    case 5: {
        const long double k = 10.0L * amount * amount;
        KXForFloatRows(this, false, [&](float* v, int n) {
            for (int i = 0; i < n; ++i) v[i] = (float)(v[i] * k);
        });
        break;
    }
    case 7: AbsDifferenceFromValue((float)MeanFloatStrict()); break;
    case 8: {
        long double k = MeanFloatStrict();
        if (k < 0) k = 0;
        if (k > W) k = W;
        DistanceFromLevelFloat((float)k);
        break;
    }
    default: break;  // 0, 2, 6 and above 8: nothing
    }
}
