// A field of unit normals stored as a colour normal map.
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"

namespace {

// The codes of one normal in the target's type. Integer codes are worked out in double, where
// the products are exact, and keep the low bits of the truncated value: normals outside range
// wrap instead of clamping.
template <class T>
struct NormalCode;

template <>
struct NormalCode<uint8_t> {
    explicit NormalCode(const KXImage*, const KXImage*) {}
    void Store(const float* n, uint8_t* out) const
    {
        out[0] = KXRoundLowU8((n[0] + 1.0) * 127.5);
        out[1] = KXRoundLowU8((n[1] + 1.0) * 127.5);
        out[2] = KXRoundLowU8((double)n[2] * 255.0);
        out[3] = 255;
    }
};

template <>
struct NormalCode<uint16_t> {
    explicit NormalCode(const KXImage*, const KXImage*) {}
    void Store(const float* n, uint16_t* out) const
    {
        out[0] = KXRoundLowU16((n[0] + 1.0) * 32767.5);
        out[1] = KXRoundLowU16((n[1] + 1.0) * 32767.5);
        out[2] = KXRoundLowU16((double)n[2] * 65535.0);
        out[3] = 65535;
    }
};

template <>
struct NormalCode<float> {
    NormalCode(const KXImage* target, const KXImage* normals)
        : full(target->maxValue),
          zScale(target->maxValue / normals->maxValue),
          xyScale((float)(0.5 * (double)full * (double)zScale))
    {
    }
    void Store(const float* n, float* out) const
    {
        out[0] = xyScale * (n[0] + 1.0f);
        out[1] = xyScale * (n[1] + 1.0f);
        out[2] = zScale * n[2];
        out[3] = full;
    }
    float full;
    float zScale;
    float xyScale;
};

template <class T>
void EncodeNormals(KXImage* target, const KXImage* normals)
{
    const NormalCode<T> code(target, normals);
    for (int y = 0; y < target->height; ++y) {
        T* out = target->RowAs<T>(y);
        const float* n = normals->RowAs<const float>(y);
        for (int x = 0; x < target->width; ++x, out += 4, n += 3) code.Store(n, out);
    }
}

}  // namespace

void KXImage::NormalMapFromNormals(const KXImage* normals)
{
    if (KXIncompatibleSize(this, normals)) return;
    // The normals are read as three floats a pixel and the target written as four components.
    if (normals->pixelType != kKXPixelFloat || normals->channels != 3 || channels != 4) return;
    KXWithPixelType(pixelType, [&](auto tag) { EncodeNormals<typename decltype(tag)::type>(this, normals); });
}
