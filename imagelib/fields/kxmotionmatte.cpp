// The two-frame motion-difference matte: a per-pixel decision in column bands, or a blurred
// difference against the threshold, followed by the mask clean-up.
#include "imagelib/fields/kxmotionmatte.h"

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/pixel/mask_morphology.h"

namespace {

bool HasPixels(const KXImage* image) { return image && image->data; }

// What every computing mode reads and writes: pixels everywhere, one size, a byte mask, and two
// frames of one pixel type with three colour channels.
bool FramesFit(const KXImage* mask, const KXImage* a, const KXImage* b)
{
    // Pixels are tested first because the lines below read the members of all three images.
    if (!HasPixels(mask) || !HasPixels(a) || !HasPixels(b)) return false;
    if (mask->channels != 1 || mask->pixelType != kKXPixelU8) return false;
    if (a->width != mask->width || a->height != mask->height) return false;
    if (b->width != mask->width || b->height != mask->height) return false;
    // The channel counts need not match: KXPairDistance steps each frame by its own count, so a
    // 3-channel frame can be compared with a 4-channel one.
    return a->pixelType == b->pixelType && a->channels >= 3 && b->channels >= 3;
}

template <class T>
void MotionDifferenceRows(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                          int x0, int x1)
{
    // Both x0 and x1 are included. For a height of 10, selector 3 visits rows 8, 6, 4, 2, 0,
    // selector 1 every row, and other selectors 9, 7, 5, 3, 1.
    KXMatteColumns(KXPairDistance<T>{a, b}, KXThresholdStore{mask, threshold},
                   KXMatteRowsOf(fieldSelector, a->height), x0, x1);
}

}  // namespace

void MotionDifferenceRows_U8(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                             int x0, int x1)
{
    MotionDifferenceRows<uint8_t>(mask, a, b, threshold, fieldSelector, x0, x1);
}

void MotionDifferenceRows_U16(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                              int x0, int x1)
{
    MotionDifferenceRows<uint16_t>(mask, a, b, threshold, fieldSelector, x0, x1);
}

void MotionDifferenceRows_F32(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                              int x0, int x1)
{
    MotionDifferenceRows<float>(mask, a, b, threshold, fieldSelector, x0, x1);
}

// The mask is used without a null test, so callers check it first. Feathering runs last so that
// its intermediate values reach the result without passing through the other steps.
void KXMotionMatteCleanUp(KXImage* mask, int erodePasses, int dilatePasses, int featherPasses)
{
    KXFieldMaskErode(mask, erodePasses);
    KXMaskDilateVertical(mask);
    mask->DilateMask(dilatePasses);
    mask->DilateMaskFeathered(featherPasses);
}

int KXMotionDifferenceMatte(KXImage* mask, const KXImage* a, const KXImage* b, int mode, float t, int fieldSelector,
                            int erodePasses, int dilatePasses, int featherPasses)
{
    if (!HasPixels(mask)) return 0;
    // Clearing comes before every later return, so an unsupported mode below 1 or a failed
    // allocation still leaves an empty mask.
    if (mode < 7) KXImage::Clear(mask);
    if (mode < 1 || mode > 3) return 0;

    KXImagePtr diff;
    // The size is taken from a before the frames are compared. If a has no pixels, diff stays
    // null, but FramesFit then fails too, so the null is not used.
    if (mode != 1 && HasPixels(a)) {
        try {
            diff.reset(QN_NEW KXImage(0, a->width, a->height, 1, kKXPixelFloat, 0));
        } catch (KXErr e) {
            return e;
        }
        // Construction can fail in two ways, by throwing a KXErr or by setting error on the
        // finished object; both end as the returned code.
        if (diff->error != 0) return diff->error;
    }

    if (FramesFit(mask, a, b)) {
        KXWithPixelType(a->pixelType, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if (mode == 1) {
                // With a maximum of 255 and t = 0.5, T is 3 x 255 x 0.125 = 95.625, so a summed
                // distance of 96 is marked and 95 is not.
                const float threshold = KXMotionThreshold(a->maxValue, t);
                // The split is over the width, so each band writes its own columns and no two
                // bands share a mask byte.
                QNMP_ParallelRows(a->width, [&](int, bool, int x0, int x1) {
                    MotionDifferenceRows<T>(mask, a, b, threshold, fieldSelector, x0, x1);
                });
            } else {
                // In mode 2 the skipped rows hold 0 in diff and still enter the vertical blur,
                // which lowers the values compared with T. Mode 3 fills every row and ignores the
                // selector.
                const KXMatteRows rows =
                    mode == 2 ? KXMatteRowsOf(fieldSelector, a->height) : KXEveryMatteRow(a->height);
                KXBlurredDifferenceMask(mask, diff.get(), KXPairDistance<T>{a, b}, rows, mode == 2 ? 1.0f : 2.0f,
                                        KXMotionThreshold(KXMotionFullValue(a), t));
            }
        });
    }
    KXMotionMatteCleanUp(mask, erodePasses, dilatePasses, featherPasses);
    return 0;
}
