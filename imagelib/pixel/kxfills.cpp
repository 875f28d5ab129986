// Colour fills in fractions of full scale: colour only, colour of transparent pixels, grey,
// Y'CbCr and a bar. Written once over the pixel type; the stored value of a fraction is the
// colour fill's (KXFillValue).
#include <cmath>

#include "imagelib/core/kxfillvalue.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxfillshelpers.h"
#include "imagelib/pixel/kxpixelloop.h"

namespace
{

// Writes the first `n` of the fractions `v` into every pixel of a colour image that `where`
// accepts (called with the pixel).
template <class Where>
void FillComponents(KXImage* img, const double* v, int n, Where where)
{
    if (!KXIsColourImage(img)) return;
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T s[4];
        for (int k = 0; k < n; ++k) s[k] = KXFillValue<T>(v[k], img->maxValue);
        KXForEachPixel<T>(img, [&](T* p) {
            if (!where(p)) return;
            for (int k = 0; k < n; ++k) p[k] = s[k];
        });
    });
}

// A fraction limited to 0..1; NaN counts as 0 so that it can never place the bar.
double Fraction01(float f)
{
    if (!(f >= 0.0f)) return 0.0;
    return f > 1.0f ? 1.0 : (double)f;
}

}  // namespace

void KXImage::FillRGB(float r, float g, float b)
{
    const double v[3] = {r, g, b};
    FillComponents(this, v, 3, [](const auto*) { return true; });
}

void KXImage::FillRGBWhereTransparent(float r, float g, float b)
{
    const double v[3] = {r, g, b};
    FillComponents(this, v, 3, [](const auto* p) { return p[3] == 0; });
}

void KXImage::FillGrey(float v)
{
    switch (channels) {
    case 1:
        FillRGBA(v, 0, 0, 0);
        break;
    case 2:
        FillRGBA(v, v, 0, 0);
        break;
    case 3:
        FillRGBA(v, v, v, 0);
        break;
    case 4:
        FillRGB(v, v, v);
        break;
    default:
        break;
    }
}

void KXImage::FillYCbCr(float r, float g, float b, float a)
{
    const double y = (66.0 * r + 129.0 * g + 25.0 * b + 16.0) / 255.0;
    const double cb = (-38.0 * r - 74.0 * g + 112.0 * b + 128.0) / 255.0;
    const double cr = (112.0 * r - 94.0 * g - 18.0 * b + 128.0) / 255.0;
    const double v[4] = {a, y, cb, cr};  // alpha first
    FillComponents(this, v, 4, [](const auto*) { return true; });
}

void KXImage::FillBar(float r, float g, float b, float a, float position, float widthFraction, float heightFraction)
{
    if (!KXIsColourImage(this)) return;
    const double pos = Fraction01(position), wf = Fraction01(widthFraction);
    const float h = (float)(height * Fraction01(heightFraction));
    const int top = KXTruncInt32(pos * KXTruncInt32((double)height - h) + 0.5);
    int end = KXTruncInt32((double)h + top);
    if (end > height) end = height;
    const double columns = width * wf;
    const double c[4] = {r, g, b, a};
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T s[4];
        for (int k = 0; k < 4; ++k) s[k] = KXFillValue<T>(c[k], maxValue);
        for (int y = top < 0 ? 0 : top; y < end; ++y) {
            T* p = RowAs<T>(y);
            for (int x = 0; x < width && x < columns; ++x, p += 4)
                for (int k = 0; k < 4; ++k) p[k] = s[k];
        }
    });
}
