// Gradient quadrant mean: each pixel is averaged with the quadrant of its 3x3 neighbourhood whose
// edge neighbours carry the strongest gradient.
#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/kxfloatrows.h"
#include "imagelib/smooth/kxframe3x3.h"
#include "imagelib/smooth/kxneighbourhood.h"

namespace {

struct GradientQuadrantRule {
    const KXImage* gradient;
    KX3x3Rows<float, 1> g;

    void Row(int y) { g = KX3x3Rows<float, 1>(gradient, y); }

    void operator()(const KX3x3Block<float, 1>& b, float* out, int x)
    {
        const KX3x3Block<float, 1> gb = g.At(x);
        const double gn = *gb.N(), gw = *gb.W(), ge = *gb.E(), gs = *gb.S();
        // NW, NE, SW, SE in that order; a later quadrant wins only with a strictly larger sum.
        const double sums[4] = {gn + gw, gn + ge, gw + gs, gs + ge};
        const float* const quadrants[4][3] = {
            {b.N(), b.W(), b.NW()}, {b.N(), b.E(), b.NE()}, {b.W(), b.S(), b.SW()}, {b.E(), b.S(), b.SE()}};
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (sums[i] > sums[best]) best = i;
        const float* const* q = quadrants[best];
        const double v = ((double)*b.Centre() + 0.4 * ((double)*q[0] + *q[1] + 0.5 * *q[2])) / 2.0;
        *out = (float)v;
    }
};

}  // namespace

void GradientQuadrantMeanPass(KXImage* image, int, const KXImage* values, const KXImage* gradient)
{
    if (!KXIsMonoFloat(image) || !KXIsMonoFloat(values) || !KXIsMonoFloat(gradient)) return;
    if (KXIncompatibleSize(image, values) || KXIncompatibleSize(image, gradient)) return;
    KX3x3Pass<float, 1>(image, values, false, GradientQuadrantRule{gradient, {}});
}

void KXImage::GradientQuadrantMean(int n)
{
    if (!KXIsMonoFloat(this)) return;
    KXImagePtr values = KXNewWorkImageLike(this);
    KXImagePtr gradient = KXNewWorkImageLike(this);
    KXCopyImage(values.get(), this);
    KXCopyImage(gradient.get(), this);
    gradient->EnhanceByMode(3, 1.0f);  // Sobel gradient magnitude
    GradientQuadrantMeanPass(this, n, values.get(), gradient.get());
}
