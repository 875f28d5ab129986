// Trace blurs of 8-bit RGBA images: one walk-and-average routine, with the direction of each
// step taken from a vector field (bilinear) or from an angle image (nearest).
#include "imagelib/smooth/trace_blur.h"

#include <cmath>
#include <cstdint>

#include "imagelib/core/kxnumeric.h"

namespace
{

bool IsRGBA8(const KXImage* img) { return img && img->data && img->channels == 4 && img->pixelType == kKXPixelU8; }
bool IsFloat(const KXImage* img, int channels)
{
    return img && img->data && img->channels == channels && img->pixelType == kKXPixelFloat;
}

// The samples of a path: the smallest whole number at or above the length; none for a length of
// 0 or less or one that is not finite.
int64_t SampleCount(float length)
{
    if (!(length > 0.0f) || std::isinf(length)) return 0;
    const double n = std::ceil((double)length);
    return n < 2147483647.0 ? (int64_t)n : 2147483647;
}

// A sample point: negative (and NaN) coordinates are brought to 0 and the walk goes on from
// there; beyond the last column or row only the sampling is limited, to that column or row.
struct Sample {
    int ix, iy, ix1, iy1;
    float fx, fy;
};
inline void Axis(float v, int last, int* i, int* i1, float* f)
{
    if (v < (float)last) {
        *i = (int)v;
        *i1 = *i + 1;
        *f = v - (float)*i;
    } else {
        *i = last > 0 ? last - 1 : 0;
        *i1 = last;
        *f = 1.0f;
    }
}
inline Sample SampleAt(float& x, float& y, int lastX, int lastY)
{
    if (!(x >= 0.0f)) x = 0.0f;
    if (!(y >= 0.0f)) y = 0.0f;
    Sample s;
    Axis(x, lastX, &s.ix, &s.ix1, &s.fx);
    Axis(y, lastY, &s.iy, &s.iy1, &s.fy);
    return s;
}
template <class T>
inline float Bilinear(const KXImage* img, const Sample& s, int c)
{
    const int n = img->channels;
    const T* r0 = img->RowAs<const T>(s.iy);
    const T* r1 = img->RowAs<const T>(s.iy1);
    const float top = (float)r0[s.ix * n + c] * (1.0f - s.fx) + (float)r0[s.ix1 * n + c] * s.fx;
    const float bottom = (float)r1[s.ix * n + c] * (1.0f - s.fx) + (float)r1[s.ix1 * n + c] * s.fx;
    return top * (1.0f - s.fy) + bottom * s.fy;
}

// Directions from a vector field: the path starts at the pixel plus its vector and moves by the
// field sampled bilinearly at each sample point.
struct VectorSteps {
    const KXImage* field;
    void Start(int x, int y, float* px, float* py) const
    {
        const float* v = field->RowAs<const float>(y) + 2 * (ptrdiff_t)x;
        *px = (float)x + v[0];
        *py = (float)y + v[1];
    }
    void Step(const Sample& s, float* px, float* py) const
    {
        *px += Bilinear<float>(field, s, 0);
        *py += Bilinear<float>(field, s, 1);
    }
};

// Directions from an angle image (v x 360 / 255 + offset degrees): steps (-cos, sin), the angle
// read at the nearest pixel.
struct AngleSteps {
    const KXImage* angles;
    float offset;
    void Direction(float v, float* dx, float* dy) const
    {
        float theta = v * 360.0f / 255.0f + offset;
        if (theta > 360.0f)
            theta -= 360.0f;
        else if (theta < 0.0f)
            theta += 360.0f;
        const double r = (double)theta * (3.1415926 / 180.0);
        *dx = (float)-std::cos(r);
        *dy = (float)std::sin(r);
    }
    void Start(int x, int y, float* px, float* py) const
    {
        float dx, dy;
        Direction(angles->RowAs<const float>(y)[x], &dx, &dy);
        *px = (float)x + dx;
        *py = (float)y + dy;
    }
    void Step(const Sample&, float* px, float* py) const
    {
        const int ix = KXClampToInt((double)*px + 0.5, 0, angles->width - 1);
        const int iy = KXClampToInt((double)*py + 0.5, 0, angles->height - 1);
        float dx, dy;
        Direction(angles->RowAs<const float>(iy)[ix], &dx, &dy);
        *px += dx;
        *py += dy;
    }
};

template <class Steps>
void TraceBlur(KXImage* dst, const KXImage* src, float length, const Steps& steps)
{
    const int64_t n = SampleCount(length);
    const int lastX = src->width - 1, lastY = src->height - 1;
    for (int y = 0; y < dst->height; ++y) {
        uint8_t* out = dst->Row(y);
        const uint8_t* in = src->Row(y);
        for (int x = 0; x < dst->width; ++x, out += 4, in += 4) {
            int64_t sum[4] = {in[0], in[1], in[2], in[3]};
            float px = 0.0f, py = 0.0f;
            if (n > 0) steps.Start(x, y, &px, &py);
            for (int64_t k = 0; k < n; ++k) {
                const Sample s = SampleAt(px, py, lastX, lastY);
                for (int c = 0; c < 4; ++c) sum[c] += KXTruncClampU8(Bilinear<uint8_t>(src, s, c) + 0.5f);
                steps.Step(s, &px, &py);
            }
            for (int c = 0; c < 4; ++c) out[c] = KXTruncClampU8((double)sum[c] / (double)(n + 1) + 0.5);
        }
    }
}

}  // namespace

void KXVectorTraceBlurRGBA8(KXImage* dst, const KXImage* src, KXImage* field, float length, float rotation)
{
    if (!IsRGBA8(dst) || KXIncompatibleSizeFormat(dst, src) || !IsFloat(field, 2) || KXIncompatibleSize(dst, field))
        return;
    if (rotation != 0.0f) {
        for (int y = 0; y < field->height; ++y) {
            float* v = field->RowAs<float>(y);
            for (int x = 0; x < field->width; ++x, v += 2) {
                double phi = (std::atan2((double)v[1], (double)v[0]) + 3.1415926) * 57.29578049 + rotation;
                if (phi > 360.0) phi -= 360.0;
                v[0] = (float)-std::cos(phi * 0.01745329);
                v[1] = (float)std::sin(phi * 0.01745329);
            }
        }
    }
    TraceBlur(dst, src, length, VectorSteps{field});
}

void KXImage::AngleTraceBlurRGBA8(const KXImage* src, const KXImage* angles, float length, float offset)
{
    if (!IsRGBA8(this) || KXIncompatibleSizeFormat(this, src) || !IsFloat(angles, 1) ||
        KXIncompatibleSize(this, angles))
        return;
    TraceBlur(this, src, length, AngleSteps{angles, offset});
}
