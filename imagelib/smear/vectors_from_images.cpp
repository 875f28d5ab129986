// Float vector fields decoded from angle images and from colour-coded vector images.
#include <cmath>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace
{

bool IsFloatField(const KXImage* f) { return f->data && f->channels == 2 && f->pixelType == kKXPixelFloat; }

// The decoding of one component of a colour-coded vector: mid-range is 0, a low component gives a
// positive value. Pixel types other than 16-bit and float are read as bytes.
template <class T>
struct ColourCoding {
    // -0.0078125 is -1/128: byte 128 gives 0, 0 gives 1 and 255 gives about -0.992. The second
    // parameter is unused here and keeps one signature for the three codings.
    static float Decode(T c, float) { return ((float)c - 128.0f) * -0.0078125f; }
};
template <>
struct ColourCoding<uint16_t> {
    static float Decode(uint16_t c, float) { return ((float)c - 32768.0f) * -0.000030517578125f; }
};
template <>
struct ColourCoding<float> {
    // white is the image's maxValue: when it is 1, the value 0.5 gives 0, 0 gives 1 and 1 gives
    // -1.
    static float Decode(float c, float white) { return -(c - white / 2.0f) / (white / 2.0f); }
};

template <class T>
void DecodeRows(KXImage* field, const KXImage* colour)
{
    const float white = colour->maxValue;
    QNMP_ParallelRows(field->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = field->RowAs<float>(y);
            const uint8_t* p = colour->Row(y);
            // Only the first two channels are read; stepping by bytesPerPixel skips the rest.
            for (int x = 0; x < field->width; ++x, v += 2, p += colour->bytesPerPixel) {
                const T* c = reinterpret_cast<const T*>(p);
                v[0] = ColourCoding<T>::Decode(c[0], white);
                v[1] = ColourCoding<T>::Decode(c[1], white);
            }
        }
    });
}

}  // namespace

void KXImage::VectorsFromAngle(const KXImage* angles)
{
    if (!IsFloatField(this) || KXIncompatibleSize(this, angles)) return;
    if (angles->channels != 1 || angles->pixelType != kKXPixelFloat) return;
    const float white = angles->maxValue;
    KXImage* field = this;
    QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* v = field->RowAs<float>(y);
            const float* a = angles->RowAs<const float>(y);
            for (int x = 0; x < field->width; ++x, v += 2) {
                // maxValue stands for a full turn: with a maxValue of 1, 1.25 gives 450 degrees,
                // brought back to 90. At most one turn is added or taken off, which is enough
                // because sine and cosine repeat anyway.
                float d = a[x] / white * 360.0f;
                if (d > 360.0f)
                    d -= 360.0f;
                else if (d < 0.0f)
                    d += 360.0f;
                const float r = d * 0.017453292f;
                // Angle 0 points to (-1, 0) and a quarter turn to (0, 1).
                v[0] = -std::cos(r);
                v[1] = std::sin(r);
            }
        }
    });
}

// On a mismatch the field is left as it was. The decoded vectors need not have unit length, and
// mid-range colours give zero vectors, so the smear effect runs FillAndNormalizeVectors
// afterwards.
void KXImage::VectorsFromColor(const KXImage* colour)
{
    if (!IsFloatField(this) || KXIncompatibleSize(this, colour) || colour->channels < 2) return;
    KXImage* field = this;
    switch (colour->pixelType) {
    case kKXPixelU16:
        DecodeRows<uint16_t>(field, colour);
        break;
    case kKXPixelFloat:
        DecodeRows<float>(field, colour);
        break;
    default:
        DecodeRows<uint8_t>(field, colour);
        break;
    }
}
