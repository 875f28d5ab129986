// Pixel-wise operations on 8-bit masks and on 1-channel images: thresholds, inversion, the
// combinations of two masks, emptiness tests and the conversions between masks and floats.
#include <algorithm>
#include <cstring>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace {

// Runs op(rowOfA, rowOfB, count) over the rows both images have, `count` being the common width;
// A is written as TA values, B read as TB values. A missing image or buffer does nothing, so a
// second image of another size is never read past its own rows or columns.
template <class TA, class TB, class Op>
void ForCommonRows(const KXImage* a, const KXImage* b, Op&& op)
{
    if (!a || !b || !a->data || !b->data) return;
    // Only the overlap counted from row 0 and column 0 is visited; pixels of the larger image
    // beyond it keep their values.
    const int w = std::min(a->width, b->width);
    const int h = std::min(a->height, b->height);
    for (int y = 0; y < h; ++y) op(a->RowAs<TA>(y), b->RowAs<const TB>(y), w);
}

// op(byte&) over the first width bytes of every row of a mask.
template <class Op>
void ForMaskBytes(KXImage* m, Op&& op)
{
    if (!m->data) return;
    for (int y = 0; y < m->height; ++y) {
        uint8_t* p = m->Row(y);
        for (int x = 0; x < m->width; ++x) op(p[x]);
    }
}

// Two masks combined byte by byte: this := f(this, other).
template <class F>
void CombineMasks(KXImage* self, const KXImage* other, F&& f)
{
    ForCommonRows<uint8_t, uint8_t>(self, other, [&](uint8_t* a, const uint8_t* b, int n) {
        for (int x = 0; x < n; ++x) a[x] = f(a[x], b[x]);
    });
}

// Tells the sample type only and is false for null; the missing buffer is caught later, in
// ForCommonRows.
bool IsFloat(const KXImage* img) { return img && img->pixelType == kKXPixelFloat; }

}  // namespace

// Zero has its own branch because v >= 0 holds for every byte and would fill the mask; here 0
// stays 0 and any other value becomes 255. Limits of 255 and above all mean "exactly 255", so 300
// acts like 255. A limit of 128 turns 127 into 0 and 128 into 255, and a negative one sets every
// pixel.
void KXImage::ThresholdMask(int t)
{
    if (t == 0)
        ForMaskBytes(this, [](uint8_t& v) { v = v != 0 ? 255 : 0; });
    else if (t < 255)
        ForMaskBytes(this, [t](uint8_t& v) { v = (int)v >= t ? 255 : 0; });
    else
        ForMaskBytes(this, [](uint8_t& v) { v = v == 255 ? 255 : 0; });
}

void KXImage::ThresholdMaskHalf() { ThresholdMask(128); }

// Differs from ThresholdMask at both ends: a limit of 0 or less sets every pixel to 255, and one
// above 255 clears the mask, since no byte reaches it.
void KXImage::ThresholdMaskAtLeast(int t)
{
    t = std::max(t, 0);
    ForMaskBytes(this, [t](uint8_t& v) { v = (int)v >= t ? 255 : 0; });
}

// The limit is in the image's own sample units, not a fraction of white as in MaskFromThreshold. A
// NaN sample fails the comparison and becomes 0.
void KXImage::ThresholdFloat(float t)
{
    if (pixelType != kKXPixelFloat || !data) return;
    const float white = maxValue;
    for (int y = 0; y < height; ++y) {
        float* p = RowAs<float>(y);
        for (int x = 0; x < width; ++x) p[x] = p[x] >= t ? white : 0.0f;
    }
}

// Unlike FloatFromMask this insists on equal sizes. The added 0.5 rounds to nearest: 0.5 with a
// scale of 255 gives 127.5 + 0.5 = 128. The clamp to 0..255 belongs to the scaled path alone; a
// scale of exactly 1 goes without it.
void KXImage::MaskFromFloat(const KXImage* src, float scale)
{
    if (KXIncompatibleSize(this, src) || !IsFloat(src)) return;
    const double s = scale;
    ForCommonRows<uint8_t, float>(this, src, [&](uint8_t* m, const float* v, int n) {
        if (scale == 1.0f) {
            for (int x = 0; x < n; ++x) m[x] = KXLow8(KXTruncInt16((double)v[x] + 0.5));
        } else {
            for (int x = 0; x < n; ++x) {
                double r = s * v[x] + 0.5;
                if (r < 0.0)
                    r = 0.0;
                else if (r > 255.0)
                    r = 255.0;
                m[x] = KXCastU8(r);
            }
        }
    });
}

// This image must already be a float image. Sizes may differ, and floats outside the common area
// are left as they were.
void KXImage::FloatFromMask(const KXImage* mask, float scale)
{
    if (!IsFloat(this)) return;
    ForCommonRows<float, uint8_t>(this, mask, [&](float* f, const uint8_t* m, int n) {
        for (int x = 0; x < n; ++x) f[x] = scale == 1.0f ? (float)m[x] : (float)m[x] * scale;
    });
}

// The limit is a fraction of the source's white point: 0.5 with a maxValue of 255 gives 127.5, so
// 127 becomes 0 and 128 becomes 255. Only the first channel of each source pixel is looked at.
void KXImage::MaskFromThreshold(const KXImage* src, float t)
{
    if (!src || !src->data || !data) return;
    const float g = t * src->maxValue;
    const int w = std::min(width, src->width);
    const int h = std::min(height, src->height);
    const int step = src->channels;
    // The generic lambda is instantiated for the source's sample type, which the tag carries;
    // samples are compared as floats whatever that type is.
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < h; ++y) {
            uint8_t* m = Row(y);
            const T* s = src->RowAs<const T>(y);
            for (int x = 0; x < w; ++x) m[x] = g <= (float)s[(ptrdiff_t)x * step] ? 255 : 0;
        }
    });
}

// Inverting twice restores every byte exactly, which callers such as KXMaskAdjust rely on to work
// on the inverse and then turn the mask back.
void KXImage::InvertMask()
{
    ForMaskBytes(this, [](uint8_t& v) { v = (uint8_t)(255 - v); });
}

void KXImage::InvertOneChannel()
{
    if (!data) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Integers invert against their full range, floats against the white point.
        const float white = maxValue;
        // Both first and last belong to the band, hence the <= below. A row is changed using its
        // own samples alone, so bands need no order between them.
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = RowAs<T>(y);
                for (int x = 0; x < width; ++x) {
                    if constexpr (KXPixelTraits<T>::kIsFloat)
                        p[x] = (float)((double)white - p[x]);
                    else
                        p[x] = (T)((int)KXPixelTraits<T>::kMax - (int)p[x]);
                }
            }
        });
    });
}

// Writes the type's kMax for floats too, whereas InvertOneChannel takes a float image's white from
// maxValue.
void KXImage::FillOneChannelWhite()
{
    if (!data) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) std::fill_n(RowAs<T>(y), width, (T)KXPixelTraits<T>::kMax);
    });
}

void KXImage::ClearMask()
{
    ForMaskBytes(this, [](uint8_t& v) { v = 0; });
}

// Stops at the first set pixel. An image without a buffer has none and so counts as empty.
int KXImage::IsMaskEmpty() const
{
    for (int y = 0; data && y < height; ++y) {
        const uint8_t* p = Row(y);
        for (int x = 0; x < width; ++x)
            if (p[x] != 0) return 0;
    }
    return 1;
}

// Values from 1 to 254 are not full. An image without a buffer passes this test as well as
// IsMaskEmpty, so a 1 from here does not prove that there are pixels.
int KXImage::IsMaskFull() const
{
    for (int y = 0; data && y < height; ++y) {
        const uint8_t* p = Row(y);
        for (int x = 0; x < width; ++x)
            if (p[x] != 255) return 0;
    }
    return 1;
}

// Not a bitwise and: the other mask only decides where this one survives, and its values are not
// mixed in. 100 with 1 stays 100.
void KXImage::AndMask(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return b == 0 ? 0 : a; });
}

// Where both are set the other mask's value wins: 100 with 1 becomes 1.
void KXImage::AndMaskTakeOther(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return (a != 0 && b != 0) ? b : 0; });
}

// Not an arithmetic difference: any set pixel in the other mask clears this one entirely, so 200
// with 1 becomes 0.
void KXImage::SubtractMask(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return b != 0 ? 0 : a; });
}

// This mask is replaced by the difference: its own set pixels become 0, and only those newly set
// in the other one are 255.
void KXImage::MaskAddedPixels(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return (b != 0 && a == 0) ? 255 : 0; });
}

void KXImage::MaxMask(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return std::max(a, b); });
}

// Needs exactly 255 on both sides; 255 against 254 stays 255.
void KXImage::ClearWhereBothFull(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return (a == 255 && b == 255) ? 0 : a; });
}

// Subtracting the smaller from the larger keeps the result in byte range: 10 and 250 give 240 in
// either order.
void KXImage::AbsDiffMask(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return (uint8_t)(a > b ? a - b : b - a); });
}

// Treats 255 as one, so a full pixel leaves the other value unchanged. 128 by 128 is 64.25, and
// the added 0.5 makes the cast round to nearest, 64.
void KXImage::MultiplyMask(const KXImage* other)
{
    CombineMasks(this, other, [](uint8_t a, uint8_t b) -> uint8_t { return KXCastU8(a * b / 255.0 + 0.5); });
}

void KXImage::AddScaledMask(const KXImage* other, float s)
{
    // Limited at 255 only: callers pass s >= 0; a negative sum keeps its low bits.
    CombineMasks(this, other, [s](uint8_t a, uint8_t b) -> uint8_t {
        double v = (double)s * b + a;
        if (v > 255.0) v = 255.0;
        // With 0.49 an exact half goes down: 20 plus 0.5 times 101 is 70.5, then 70.99, stored as
        // 70.
        return KXCastU8(v + 0.49);
    });
}

// Products are stored without limits, unlike in MultiplyFloatScaled.
void KXImage::MultiplyFloat(const KXImage* other)
{
    if (!IsFloat(this) || !IsFloat(other)) return;
    ForCommonRows<float, float>(this, other, [](float* a, const float* b, int n) {
        for (int x = 0; x < n; ++x) a[x] = (float)((double)a[x] * b[x]);
    });
}

void KXImage::MultiplyFloatScaled(const KXImage* other)
{
    if (!IsFloat(this) || !IsFloat(other)) return;
    ForCommonRows<float, float>(this, other, [](float* a, const float* b, int n) {
        for (int x = 0; x < n; ++x) {
            // The other image acts as a weight with 255 as one. The 0.5 stays in the result
            // because it is stored as a float: 100 at weight 255 gives 100.5.
            double v = (double)b[x] / 255.0 * a[x] + 0.5;
            if (v < 0.0)
                v = 0.0;
            else if (v > 255.0)
                v = 255.0;
            a[x] = (float)v;
        }
    });
}
