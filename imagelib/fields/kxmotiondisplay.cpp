// The motion-mask display, the yellow tint and the mask extractions.
#include "imagelib/fields/kxmotiondisplay.h"

#include "imagelib/core/kxcopy.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/pixel/kxmaskdisplay.h"

namespace
{

// The null test comes first because the terms after it read the mask. The image is read without a
// test, so callers pass this or a source they have already checked. Equal size is what lets the
// row loops below use one x and y for both images.
bool IsMaskOf(const KXImage* mask, const KXImage* image)
{
    return mask && mask->channels == 1 && mask->pixelType == kKXPixelU8 && !KXIncompatibleSize(mask, image);
}

// Mask bytes from a first channel of type T.
uint8_t MaskByte(uint8_t c, double) { return c; }
// The product fits 32 bits, since 65535 x 255 = 16711425. The division truncates: 32768 gives 127,
// 65534 gives 254, and only 65535 gives 255.
uint8_t MaskByte(uint16_t c, double) { return (uint8_t)((uint32_t)c * 255u / 65535u); }
uint8_t MaskByte(float c, double scale) { return KXTruncClampU8(scale * c); }

}  // namespace

void KXImage::OverlayMaskYellow(const KXImage* mask)
{
    if (!data || !IsMaskOf(mask, this)) return;
    for (int y = height - 1; y >= 0; --y) {
        const uint8_t* m = mask->Row(y);
        // The mask row is bytes for every image type, so only the image side needs a choice. An
        // unlisted type returns on the first row visited, before any pixel is tinted.
        switch (pixelType) {
        case kKXPixelU8: OverlayMaskYellowRow_U8(this, m, y); break;
        case kKXPixelU16: OverlayMaskYellowRow_U16(this, m, y); break;
        case kKXPixelFloat: OverlayMaskYellowRow_F32(this, m, y); break;
        default: return;
        }
    }
}

void KXImage::MaskFromFirstChannel(const KXImage* src)
{
    if (!data || !src || !IsMaskOf(this, src)) return;
    const double scale = 255.0 / src->maxValue;
    // The tag carries the C++ pixel type, and overload resolution on it picks the MaskByte
    // conversion, so no type test runs per pixel.
    KXWithPixelType(src->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < height; ++y) {
            const T* s = src->RowAs<const T>(y);
            uint8_t* m = Row(y);
            for (int x = 0; x < width; ++x) m[x] = MaskByte(s[(ptrdiff_t)x * src->channels], scale);
        }
    });
}

void KXInvertedMaskFromFirstChannel(KXImage* mask, const KXImage* src)
{
    if (!mask) return;
    mask->MaskFromFirstChannel(src);
    mask->InvertMask();
}

int KXImage::ShowMotionMatte(const KXImage* before, const KXImage* current, const KXImage* after, KXImage* mask,
                             KXImage* scratch, int display, int matteMode, float t, int erodePasses,
                             int dilatePasses, int featherPasses, int detector, int useAfter)
{
    // A matte whose difference image could not be had is only a cleared mask: its code is the
    // result, and out (and, for display 2, mask) keep what they held.
    try {
        switch (display) {
        case 0:
            if (useAfter != 0)
                FillRGBA(1, 0, 0, 1);
            else
                FillRGBA(1, 1, 1, 1);
            break;
        case 1:
            // The matte reports failure by return value. Throwing it here skips the copy and the
            // tint, and the catch below turns it back into the returned code.
            KXThrowIfError(KXMotionDifferenceMatte(mask, current, useAfter != 0 ? after : before, matteMode, t, 1,
                                                   erodePasses, dilatePasses, featherPasses));
            // The copy must come before the tint, which is laid over the pixels this image holds;
            // the other order would overwrite the tint.
            KXCopyImage(this, current);
            OverlayMaskRed(mask);
            break;
        case 2:
            if (scratch)
                KXThrowIfError(scratch->ThreeFrameMotionMatte(before, current, after, matteMode, t, 1, erodePasses,
                                                              dilatePasses, featherPasses, detector));
            KXCopyImage(this, current);
            // The mask receives the matte only after it has succeeded, so a failed one is dropped
            // in scratch.
            KXCopyImage(mask, scratch);
            OverlayMaskRed(mask);
            break;
        default: break;
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}

int QNShowMotionMatte(QNImage* out, QNImage* before, QNImage* current, QNImage* after, QNImage* mask,
                      QNImage* scratch, int display, int matteMode, float t, int erodePasses, int dilatePasses,
                      int featherPasses, int detector, int useAfter)
{
    KXImage* o = QNImage::ImageOf(out);
    if (!o) return 0;
    return o->ShowMotionMatte(QNImage::ImageOf(before), QNImage::ImageOf(current), QNImage::ImageOf(after),
                              QNImage::ImageOf(mask), QNImage::ImageOf(scratch), display, matteMode, t, erodePasses,
                              dilatePasses, featherPasses, detector, useAfter);
}
