// Generic per-pixel paths of the image type: component and pixel access as floats, scaling,
// per-component arithmetic of two images, a resampling type conversion and luminance images.
// Values are never normalised by the white point here.
#include <cmath>
#include <cstring>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/qnmp_blocks.h"

namespace {

// The offset is in bytes, so it holds for any component size. Coordinates and channel are not
// checked; callers must keep them in range.
const uint8_t* ComponentAddress(const KXImage* img, int x, int y, int c)
{
    return img->PixelAddress(x, y) + (ptrdiff_t)c * img->bytesPerComponent;
}

// Multiplies the components selected by `pick(c)` by the factor (plus `add`), each result a
// float stored with the type's writer rule. Rows are visited one by one, so padded rows are
// never touched.
template <class Pick>
void ScaleComponents(KXImage* img, float factor, float add, Pick pick, bool bands)
{
    if (!img->data) return;
    // The result is ignored on purpose of the dispatch: a type outside the three working ones
    // calls nothing and leaves the image as it was.
    KXWithPixelType(img->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const int n = img->channels, w = img->width;
        // `last` is inclusive, which is why the serial call passes height - 1; a height of 0 then
        // gives -1 and no row is visited.
        auto rows = [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* p = img->RowAs<T>(y);
                for (int x = 0; x < w; ++x, p += n)
                    for (int c = 0; c < n; ++c)
                        if (pick(c)) p[c] = KXCastComponent<T>((float)((long double)factor * p[c] + add));
            }
        };
        // Rows are independent, so bands can run in parallel without two of them writing the same
        // component.
        if (bands)
            QNMP_ParallelRowBlocks(img->height, decltype(rows)(rows));
        else
            rows(0, true, 0, img->height - 1);
    });
}

// this := op(this, other) per component through each image's reader, stored with this image's
// writer. The other image must be at least as large, with at least as many channels.
template <class Op>
void TwoImageGeneric(KXImage* a, const KXImage* b, Op op)
{
    // Each image is read through its own reader, so the two pixel types may differ, but the raw
    // values meet unscaled: 8-bit 255 is added to float 1.0 as 256.
    const KXComponentWriter write = KXWriterForType(a->pixelType);
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            for (int k = 0; k < a->channels; ++k) {
                uint8_t* pa = const_cast<uint8_t*>(ComponentAddress(a, x, y, k));
                write(pa, op(a->reader(pa), b->reader(ComponentAddress(b, x, y, k))));
            }
}

// Guard shared by Max, Min, Add and Subtract. It does not compare pixel types, and a larger `b` is
// accepted, its surplus pixels and channels being ignored.
bool OtherCovers(const KXImage* a, const KXImage* b)
{
    return b && a->data && b->data && b->width >= a->width && b->height >= a->height && b->channels >= a->channels;
}

// this := this - other over the first n floats of each pixel, in bands.
void SubtractFloats(KXImage* a, const KXImage* b, int n)
{
    const int count = a->width * n, stepA = a->channels, stepB = b->channels;
    QNMP_ParallelRowBlocks(a->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* p = a->RowAs<float>(y);
            const float* q = b->RowAs<float>(y);
            // When both pixels hold exactly n floats, a row is one unbroken run. Otherwise each
            // image advances by its own channel count, and channels from n on stay unchanged.
            if (stepA == n && stepB == n) {
                for (int i = 0; i < count; ++i) p[i] -= q[i];
            } else {
                for (int x = 0; x < a->width; ++x)
                    for (int c = 0; c < n; ++c) p[x * stepA + c] -= q[x * stepB + c];
            }
        }
    });
}

// The caller owns the returned image and must delete it; null means it could not be created.
KXImage* NewLuma(const KXImage* img, int type, int bottomUp)
{
    KXImage* out = nullptr;
    // Creation can fail in two ways, by throwing KXErr or by returning an object with `error` set
    // or no data. Both end as null, and the second needs the delete.
    try {
        out = QN_NEW KXImage(0, img->width, img->height, 1, type, bottomUp);
    } catch (KXErr) {
        return nullptr;
    }
    if (out->error || !out->data) {
        delete out;
        return nullptr;
    }
    // With any other channel count, component 0 alone is taken as the luminance.
    const bool colour = img->channels == 3 || img->channels == 4;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            // The weights add up to 100, so a grey keeps its value. (200, 100, 50) gives (6000 +
            // 5900 + 550) / 100 = 124.5, stored as 125 in 8 bits and as 124.5 in float.
            long double l = img->reader(ComponentAddress(img, x, y, 0));
            if (colour)
                l = (30 * l + 59 * (long double)img->reader(ComponentAddress(img, x, y, 1)) +
                     11 * (long double)img->reader(ComponentAddress(img, x, y, 2))) /
                    100;
            if (type == kKXPixelU8)
                out->Row(y)[x] = KXCastU8L(l + 0.5L);
            else
                out->RowAs<float>(y)[x] = (float)l;
        }
    return out;
}

}  // namespace

void KXImage::GetPixel(int x, int y, float* values) const
{
    // For any other pixel type `values` is left untouched, so the caller cannot rely on it being
    // filled. Otherwise it needs room for `channels` floats.
    if (pixelType != kKXPixelU8 && pixelType != kKXPixelU16 && pixelType != kKXPixelFloat) return;
    for (int c = 0; c < channels; ++c) values[c] = reader(ComponentAddress(this, x, y, c));
}

void KXImage::SetPixel(int x, int y, const float* values)
{
    const KXComponentWriter write = KXWriterForType(pixelType);
    for (int c = 0; c < channels; ++c) write(const_cast<uint8_t*>(ComponentAddress(this, x, y, c)), values[c]);
}

void KXImage::SetComponent(int x, int y, float value, int c)
{
    KXWriterForType(pixelType)(const_cast<uint8_t*>(ComponentAddress(this, x, y, c)), value);
}

void KXImage::GetComponent(int x, int y, float* out, int channel) const
{
    *out = reader(ComponentAddress(this, x, y, channel));
}

void KXImage::Scale(float factor)
{
    // A factor within a millionth of 1 is treated as no change, sparing a pass over the image.
    if (std::fabs((double)factor - 1.0) < 1e-6) return;
    ScaleComponents(this, factor, 0.0f, [](int) { return true; }, true);
}

void KXImage::ScaleChannel(float factor, int c)
{
    // Unlike Scale, only an exact 1 is skipped here. A channel the image lacks is ignored.
    if (factor == 1.0f || c < 0 || c >= channels) return;
    ScaleComponents(this, factor, 0.0f, [c](int k) { return k == c; }, false);
}

void KXImage::ScaleColor(float factor)
{
    // Without a fourth channel there is nothing to leave out, so Scale does the work, and without
    // the added 0.5 used below.
    if (channels <= 3) return Scale(factor);
    // 8-bit and 16-bit colour is rounded to nearest here
    const float add = pixelType == kKXPixelFloat ? 0.0f : 0.5f;
    // Channels from the fourth on are not scaled. An integer 101 times 0.5 is 50.5, and the added
    // 0.5 makes it 51.
    ScaleComponents(this, factor, add, [](int k) { return k < 3; }, false);
}

void KXImage::Max(const KXImage* other)
{
    if (!OtherCovers(this, other)) return;
    // Direct comparison in the native type, with no trip through float. In float images a NaN on
    // either side makes the test false and keeps this image's value.
    if (pixelType == other->pixelType && channels == 1 && other->channels == 1) {
        KXWithPixelType(pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            for (int y = 0; y < height; ++y) {
                T* p = RowAs<T>(y);
                const T* q = other->RowAs<T>(y);
                for (int x = 0; x < width; ++x)
                    if (q[x] > p[x]) p[x] = q[x];
            }
        });
        return;  // other shared pixel types: nothing at all
    }
    TwoImageGeneric(this, other, [](float a, float b) { return a > b ? a : b; });
}

void KXImage::Min(const KXImage* other)
{
    if (!OtherCovers(this, other)) return;
    // A NaN on either side makes the comparison false, so the other image's value is taken.
    TwoImageGeneric(this, other, [](float a, float b) { return b > a ? a : b; });
}

void KXImage::Add(const KXImage* other)
{
    if (!OtherCovers(this, other)) return;
    TwoImageGeneric(this, other, [](float a, float b) { return (float)((long double)a + b); });
}

void KXImage::Subtract(const KXImage* other)
{
    if (!OtherCovers(this, other)) return;
    // One- and two-channel float pairs take the banded loop; everything else falls through to the
    // per-component path.
    if (pixelType == kKXPixelFloat && other->pixelType == kKXPixelFloat) {
        if (channels == 1 && other->channels == 1) return SubtractMonoFloat(other);
        if (channels == 2 && other->channels == 2) return SubtractFloats(this, other, 2);
    }
    TwoImageGeneric(this, other, [](float a, float b) { return (float)((long double)a - b); });
}

// Checks nothing itself: both images must be float, and `other` must cover this one, as Subtract
// ensures before calling. With more channels, only the first is subtracted.
void KXImage::SubtractMonoFloat(const KXImage* other) { SubtractFloats(this, other, 1); }

void KXImage::CopyConvert(const KXImage* source)
{
    if (!data || !source || !source->data || width <= 0 || height <= 0) return;
    const int s = source->pixelType, d = pixelType;
    // Both types must be working ones, or at least one must be float, for the copy to go ahead.
    const bool working = s <= kKXPixelFloat && d <= kKXPixelFloat && s >= 0 && d >= 0;
    if (!working && s != kKXPixelFloat && d != kKXPixelFloat) return;  // no converter for the pair
    // A destination one pixel wide or high takes the first source column or row.
    const float sx = width > 1 ? (float)(source->width - 1) / (float)(width - 1) : 0.0f;
    // Steps run from first to last row on both sides: 5 source rows into 3 give 4 / 2 = 2, so rows
    // 0, 2 and 4 are taken.
    const float sy = height > 1 ? (float)(source->height - 1) / (float)(height - 1) : 0.0f;
    const KXComponentWriter write = KXWriterForType(d);
    // Destination channels beyond the common ones keep their old values.
    const int n = channels < source->channels ? channels : source->channels;
    for (int i = 0; i < height; ++i) {
        // Adding 0.5 before truncation picks the nearest row, and the clamp keeps float error in
        // the step from indexing past the last one.
        const int row = KXClampToInt((long double)sy * i + 0.5L, 0, source->height - 1);
        for (int j = 0; j < width; ++j) {
            const int col = KXClampToInt((long double)sx * j + 0.5L, 0, source->width - 1);
            for (int c = 0; c < n; ++c) {
                // Equal types are copied byte for byte, which keeps values exact; differing types
                // go through the source's reader and this image's writer.
                const uint8_t* in = ComponentAddress(source, col, row, c);
                uint8_t* out = const_cast<uint8_t*>(ComponentAddress(this, j, i, c));
                if (s == d)
                    std::memcpy(out, in, (size_t)bytesPerComponent);
                else
                    write(out, source->reader(in));
            }
        }
    }
}

KXImage* KXImage::NewLuma8(int bottomUp) const { return NewLuma(this, kKXPixelU8, bottomUp); }

KXImage* KXImage::NewLumaFloat(int bottomUp) const { return NewLuma(this, kKXPixelFloat, bottomUp); }
