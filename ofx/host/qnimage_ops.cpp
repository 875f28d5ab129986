// Handle-level operations of the host glue: each unwraps its handles and forwards to the image
// library. None of them allocates.
#include <cstdio>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/pixel/kxblend.h"

// A handle without an image is not an error: nothing is filled and the result is 0. A KXErr from
// the library is handed back as the return code instead of passing to the caller as an exception.
int QNImage::Fill(QNImage* handle, float r, float g, float b, float a)
{
    KXImage* img = ImageOf(handle);
    if (!img) return 0;
    try {
        img->FillRGBA(r, g, b, a);
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

void* QNImage::PixelAddress(QNImage* handle, int x, int y)
{
    KXImage* img = ImageOf(handle);
    if (!img) return nullptr;
    return img->PixelAddress(x, y);
}

// Only a null handle is reported as an error; a missing image or one that is not 16-bit is left
// alone with result 0. A factor of 0 becomes a fill that clears alpha along with the colour.
int QNImage::ScaleShortClamped(QNImage* handle, float factor, float limit)
{
    if (!handle) return kKXErrInput;
    KXImage* img = ImageOf(handle);
    if (!img || img->pixelType != kKXPixelU16) return 0;
    if (factor == 0.0f)
        img->FillRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    else
        img->ScaleShortClamped(factor, limit);
    return 0;
}

// For four channels a factor of 0 gives opaque black, unlike ScaleShortClamped, which clears alpha
// too. Other channel counts are passed on with 65535, the 16-bit maximum, as the limit, so a
// factor of 0 then fills with zeros throughout.
int QNImage::ScaleShort(QNImage* handle, float factor)
{
    if (!handle) return kKXErrInput;
    KXImage* img = ImageOf(handle);
    if (!img || img->pixelType != kKXPixelU16) return 0;
    if (img->channels != 4) return ScaleShortClamped(handle, factor, 65535.0f);
    if (factor == 0.0f)
        img->FillRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    else
        img->ScaleShort(factor);
    return 0;
}

// Mode 1 divides the colour by alpha and mode 2 multiplies it; any other mode leaves the pixels as
// they are and still returns 0.
int QNImage::Premultiply(QNImage* handle, int mode)
{
    if (!handle) return kKXErrInput;
    KXImage* img = ImageOf(handle);
    if (!img) return 0;
    if (mode == 1) img->Unpremultiply();
    if (mode == 2) img->Premultiply();
    return 0;
}

int QNImage::CopyFrom(QNImage* target, QNImage* source)
{
    KXImage* t = ImageOf(target);
    KXImage* s = ImageOf(source);
    if (!t || !s) return 0;
    // Float pixels may lie outside 0 to 1, which integer pixels cannot hold, so this direction
    // goes through the clipping conversion. Float to float takes the plain path and is not clipped
    // here.
    if (s->pixelType == kKXPixelFloat && t->pixelType != kKXPixelFloat)
        t->ConvertFromFloatClipped(s, 0.0f, 1.0f);
    else
        t->ConvertFrom(s);
    return 0;
}

int QNImage::ExtractChannel(QNImage* target, int targetChannel, QNImage* source, int sourceChannel)
{
    KXImage* t = ImageOf(target);
    KXImage* s = ImageOf(source);
    if (!t || !s) return 0;
    CopyCHannelIntoCHannelScaled(t, targetChannel, s, sourceChannel);
    return 0;
}

int QNImage::CompositeOver(QNImage* target, QNImage* source, bool clearFirst)
{
    KXImage* t = ImageOf(target);
    KXImage* s = ImageOf(source);
    if (!t || !s) return 0;
    // Opaque black as the ground, so the result does not depend on what the target held before.
    if (clearFirst) t->FillRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    // The last two arguments are the source's last column and row and not its size: 1919 and 1079
    // for a 1920 by 1080 source. CopyRegion, used further down, is given the full width and height
    // instead.
    KXImage::CompositeOver(t, 0, 0, s, 0, 0, s->width - 1, s->height - 1);
    return 0;
}

int QNImage::Blend(QNImage* target, QNImage* other, float amount)
{
    KXImage* t = ImageOf(target);
    KXImage* o = ImageOf(other);
    if (!t || !o) return 0;
    KXBlendMP(t, o, amount);
    return 0;
}

// A missing image counts as transparent, so a caller does not take the absence of pixels for an
// opaque picture.
int QNImage::HasTransparency(QNImage* handle)
{
    KXImage* img = ImageOf(handle);
    if (!img) return 1;
    return img->HasTransparency();
}

// The result tells whether the handle holds an image, whatever print is; with print false the call
// is a silent test for that.
int QNImage::Dump(QNImage* handle, bool print)
{
    if (!handle || !handle->internal) {
        if (print) printf("No QN Image \n");
        return 0;
    }
    if (!print) return 1;
    KXImage* in = handle->internal;
    printf("QNIMAGE W %i H %i RB %i Pix %i RI %i AI %i\n", in->width, in->height, (int)in->rowBytes, in->pixelType,
           handle->RedPosition(), handle->AlphaPosition());
    printf("ADDRESS: %lx \n", (unsigned long)(uintptr_t)in->data);
    KXImage* img = ImageOf(handle);
    if (img && img->channels >= 4) {
        auto line = [&](int x, int y) {
            // Sample points outside the image are skipped: a 16-bit image of 400 by 300 prints the
            // points at 50 and 100 but not the one at 450.
            if (x >= img->width || y >= img->height) return;
            const uint8_t* p = img->PixelAddress(x, y);
            if (img->pixelType == kKXPixelU8) {
                printf("rgba %i %i %i %i \n", p[0], p[1], p[2], p[3]);
            } else {
                const uint16_t* q = reinterpret_cast<const uint16_t*>(p);
                printf("rgba %i %i %i %i \n", q[0], q[1], q[2], q[3]);
            }
        };
        if (img->pixelType == kKXPixelU8) line(50, 50);
        if (img->pixelType == kKXPixelU16) {
            line(50, 50);
            line(100, 100);
            line(450, 450);
        }
    }
    return 1;
}

// Puts one layer of a stack into the target, its first component weighted by the matte that
// belongs to index. Sizes, channel counts and the matte are all checked before the first write, so
// a call that returns kKXErrInput leaves the target unchanged.
int QNImage::CombineLayerWithMatte(int mode, int index, int count, QNImage* target, QNImage* first,
                                   QNImage* second, QNImage* matte0, QNImage* matte1, QNImage* matte2)
{
    if (!target) return kKXErrInput;
    KXImage* t = ImageOf(target);
    QNImage* layerHandle = nullptr;
    if (mode == 0) {
        if (!first) return kKXErrInput;
        layerHandle = first;
    } else if (mode == 1) {
        if (!first) return kKXErrInput;
        layerHandle = second;
    } else {
        return kKXErrInput;
    }
    KXImage* layer = ImageOf(layerHandle);
    if (!t || !layer || t->width != layer->width || t->height != layer->height || t->channels != 4 ||
        layer->channels != 4 || index < 0 || index >= count)
        return kKXErrInput;
    // The last layer is copied whole and needs no matte. With a count of 3, layers 0 and 1 use
    // matte0 and matte1 while layer 2 ends here; a count of 1 never reaches a matte.
    if (index == count - 1) {
        KXImage::CopyRegion(t, 0, 0, layer, 0, 0, t->width, t->height);
        return 0;
    }
    // There are mattes for indices 0 to 2 only; a higher index that is not the last finds none and
    // ends in kKXErrInput.
    QNImage* matteHandle = index == 0 ? matte0 : index == 1 ? matte1 : index == 2 ? matte2 : nullptr;
    KXImage* matte = ImageOf(matteHandle);
    if (!matte || matte->width != t->width || matte->height != t->height || matte->channels != 1)
        return kKXErrInput;
    // The layer may be the target itself; its pixels are then already in place and are weighted
    // there.
    if (layer != t) KXImage::CopyRegion(t, 0, 0, layer, 0, 0, t->width, t->height);
    // The first component of every pixel weighted by the matte taken as a fraction of its white
    // point, so that a full matte keeps the component and an empty one clears it.
    KXWithPixelType(t->pixelType, [&](auto ttag) {
        using T = typename decltype(ttag)::type;
        // A second dispatch on the matte's own type lets an 8-bit matte weight a 16-bit or float
        // target.
        KXWithPixelType(matte->pixelType, [&](auto mtag) {
            using M = typename decltype(mtag)::type;
            const float unit = 1.0f / KXPixelTraits<M>::kMax;
            for (int y = 0; y < t->height; ++y) {
                T* p = t->RowAs<T>(y);
                const M* m = matte->RowAs<M>(y);
                for (int x = 0; x < t->width; ++x) {
                    // Only component 0 of each four is weighted; the other three stay as copied
                    // from the layer. With a white point of 255, a component of 200 under a matte
                    // of 128 gives about 100.4. Integer targets add 0.5 before the cast so that
                    // the value is rounded and not cut down, while float targets keep the
                    // fraction.
                    const float v = (float)p[4 * x] * ((float)m[x] * unit);
                    if constexpr (KXPixelTraits<T>::kIsFloat)
                        p[4 * x] = v;
                    else if constexpr (sizeof(T) == 1)
                        p[4 * x] = KXCastU8(v + 0.5f);
                    else
                        p[4 * x] = KXCastU16(v + 0.5f);
                }
            }
        });
    });
    return 0;
}
