// Displays of an 8-bit mask over an image: the red and yellow tints and the grey-and-blue row
// display, each written once over the pixel type.
#include <type_traits>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/pixel/kxmaskdisplay.h"
#include "imagelib/pixel/kxpixelstore.h"

namespace
{

// Channel 0 of the red tint for mask byte m and white point w.
template <class T>
T RedFromMask(uint8_t m, double w)
{
    if constexpr (std::is_same_v<T, uint16_t>)
        return (uint16_t)(m * 257);
    else if (w == 255.0)
        return (T)m;
    else
        return KXStore<T>::TruncLow(w / 255.0 * m);
}

template <class T>
void OverlayRow(KXImage* img, const uint8_t* mask, int y)
{
    if (img->pixelType != KXPixelTraits<T>::kType || img->channels < 2 || y < 0 || y >= img->height) return;
    T* p = img->RowAs<T>(y);
    for (int x = 0; x < img->width; ++x, p += img->channels) {
        p[0] = RedFromMask<T>(mask[x], img->maxValue);
        p[1] = KXStore<T>::TruncLow(p[1] * 0.8);
    }
}

// The yellow tint: channels 0 and 1 show the mask at the image's white point w. 8-bit and float
// rows put a dark blue (half of w) where the mask is 0 and none elsewhere; 16-bit rows keep their
// blue dimmed to 0.6.
template <class T>
void YellowRow(KXImage* img, const uint8_t* mask, int y)
{
    if (img->pixelType != KXPixelTraits<T>::kType || img->channels < 3 || y < 0 || y >= img->height) return;
    const double w = img->maxValue;
    T* p = img->RowAs<T>(y);
    for (int x = 0; x < img->width; ++x, p += img->channels) {
        const uint8_t m = mask[x];
        if constexpr (std::is_same_v<T, uint16_t>) {
            p[0] = p[1] = (uint16_t)(m * 257);
            p[2] = KXStore<T>::TruncLow(p[2] * 0.6);
        } else if constexpr (std::is_same_v<T, uint8_t>) {
            p[0] = p[1] = m;
            p[2] = m == 0 ? 127 : 0;
        } else if (w == 255.0) {
            p[0] = p[1] = (float)m;
            p[2] = m == 0 ? 127.5f : 0.0f;
        } else {
            p[0] = p[1] = (float)(w * m / 255.0);
            p[2] = m == 0 ? (float)(w * 0.5) : 0.0f;
        }
    }
}

template <class T>
void ShowRow(KXImage* img, const uint8_t* mask, int y)
{
    if (img->pixelType != KXPixelTraits<T>::kType || img->channels < 3 || y < 0 || y >= img->height) return;
    const double w = img->maxValue;
    const T blue = KXStore<T>::TruncLow(w * 0.5);
    T* p = img->RowAs<T>(y);
    for (int x = 0; x < img->width; ++x, p += img->channels) {
        const T c = KXStore<T>::TruncLow(w / 255.0 * mask[x]);
        p[0] = p[1] = c;
        p[2] = c == 0 ? blue : (T)0;
    }
}

}  // namespace

void KXImage::OverlayMaskRed(const KXImage* mask)
{
    // The mask must cover this image.
    if (!data || !mask || !mask->data || mask->width < width || mask->height < height) return;
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* m = mask->Row(y);
        KXWithPixelType(pixelType, [&](auto tag) { OverlayRow<typename decltype(tag)::type>(this, m, y); });
    }
}

void KXImage::OverlayMaskRedRowU8(const uint8_t* maskRow, int y) { OverlayRow<uint8_t>(this, maskRow, y); }

void KXImage::OverlayMaskRedRowFloat(const uint8_t* maskRow, int y) { OverlayRow<float>(this, maskRow, y); }

void KXImage::ShowMaskRowU8(const uint8_t* maskRow, int y) { ShowRow<uint8_t>(this, maskRow, y); }

void KXImage::ShowMaskRowFloat(const uint8_t* maskRow, int y) { ShowRow<float>(this, maskRow, y); }

void OverlayMaskYellowRow_U8(KXImage* image, const uint8_t* maskRow, int y) { YellowRow<uint8_t>(image, maskRow, y); }

void OverlayMaskYellowRow_U16(KXImage* image, const uint8_t* maskRow, int y) { YellowRow<uint16_t>(image, maskRow, y); }

void OverlayMaskYellowRow_F32(KXImage* image, const uint8_t* maskRow, int y) { YellowRow<float>(image, maskRow, y); }
