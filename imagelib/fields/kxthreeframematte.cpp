// The three-frame motion matte: one distance source over the pixel type with the detector as
// policy, run through the difference, blur and threshold steps of the two-frame matte.
#include "imagelib/fields/kxthreeframematte.h"

#include <type_traits>
#include <utility>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/fields/kxmotionmatte.h"
#include "imagelib/pixel/mask_morphology.h"

// Three compare-and-swap steps sort the copies: after the second, c holds the largest, and the
// third orders the other two. For (9, 2, 5) the order goes 2 9 5, then 2 5 9, and 5 is returned.
template <class T>
T kxfields::Median3(T a, T b, T c)
{
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return b;
}

namespace
{

using kxfields::Median3;

// Detectors: the distance of the middle pixel m given its neighbours b (before) and a (after).
struct MaximumDetector {
    template <class T>
    static float Distance(const T* b, const T* m, const T* a)
    {
        // Each neighbour is compared with the middle frame separately, so a change on one side is
        // enough. With one channel at 10, 50, 45 in time order, db is 40 and da is 5, and 40 is
        // returned.
        const float da = KXColourDistance(a, m), db = KXColourDistance(b, m);
        return da < db ? db : da;
    }
};
struct MedianDetector {
    template <class T>
    static float Distance(const T* b, const T* m, const T* a)
    {
        // The median is taken per channel, so its three values may come from different frames. A
        // middle value lying between its neighbours is its own median and adds nothing: 10, 50, 90
        // gives 0, where the maximum detector gives 40. For 10, 50, 45 the median is 45 and the
        // distance 5.
        const T median[3] = {Median3(b[0], m[0], a[0]), Median3(b[1], m[1], a[1]), Median3(b[2], m[2], a[2])};
        return KXColourDistance(median, m);
    }
};

// Source: the detector's distance of three frames of pixel type T.
template <class T, class Detector>
struct ThreeFrameDistance {
    // The source only borrows the frames, which must outlive the step that runs it. It does no
    // checking of its own, so FramesFit has to pass before one is used.
    const KXImage* before;
    const KXImage* middle;
    const KXImage* after;
    struct Row {
        // Row pointers and channel counts are fetched once per row, leaving At(x) with pointer
        // arithmetic only. Each frame has its own step, since the channel counts may differ.
        const T *b, *m, *a;
        int cb, cm, ca;
        float At(int x) const
        {
            return Detector::Distance(b + (ptrdiff_t)x * cb, m + (ptrdiff_t)x * cm, a + (ptrdiff_t)x * ca);
        }
    };
    Row At(int y) const
    {
        // The values fill Row by position, so this order must follow its members: the three
        // pointers as before, middle, after, then the three counts likewise.
        return {before->RowAs<const T>(y), middle->RowAs<const T>(y), after->RowAs<const T>(y),
                before->channels, middle->channels, after->channels};
    }
};

// Source of the detectors that compute no distance.
struct NoDistance {
    // A distance of 0 leaves the visited rows at 0 for any positive threshold. With t = 0 the
    // threshold is 0 as well, and since the comparison is >=, those rows become 255.
    struct Row {
        float At(int) const { return 0.0f; }
    };
    Row At(int) const { return {}; }
};

// Calls f(source) with the detector's source for frames of type T.
template <class T, class F>
void WithDetector(int detector, const KXImage* before, const KXImage* middle, const KXImage* after, F&& f)
{
    // The detector is chosen once per call. The callback is generic and is instantiated for each
    // source type, which keeps the choice out of the pixel loop.
    if (detector == kKXDetectMaximum)
        f(ThreeFrameDistance<T, MaximumDetector>{before, middle, after});
    else if (detector == kKXDetectMedian)
        f(ThreeFrameDistance<T, MedianDetector>{before, middle, after});
    else
        f(NoDistance{});
}

bool HasPixels(const KXImage* image) { return image && image->data; }

bool IsMask(const KXImage* image) { return HasPixels(image) && image->channels == 1 && image->pixelType == kKXPixelU8; }

// The frames have pixels, the size of `target`, pixel type T and at least three channels.
template <class T>
bool FramesFit(const KXImage* target, const KXImage* before, const KXImage* middle, const KXImage* after)
{
    // HasPixels guards the reads that follow it. The type must equal T because RowAs<T> reads the
    // rows as T, and three channels are needed because the distance reads indices 0 to 2. The
    // target is not tested here, so callers check it first.
    for (const KXImage* f : {before, middle, after})
        if (!HasPixels(f) || KXIncompatibleSize(f, target) || f->pixelType != KXPixelTraits<T>::kType ||
            f->channels < 3)
            return false;
    return true;
}

bool IsDifferenceImage(const KXImage* temp, const KXImage* mask)
{
    // The type must be float because KXDifferenceStore writes float rows into this image, and the
    // size must match because the mask is later thresholded from the same coordinates.
    return HasPixels(temp) && temp->channels == 1 && temp->pixelType == kKXPixelFloat &&
           !KXIncompatibleSize(temp, mask);
}

// Difference, box blur and threshold with frames of type T.
template <class T>
void BlurredMask(KXImage* mask, KXImage* temp, const KXImage* before, const KXImage* middle, const KXImage* after,
                 float threshold, int fieldSelector, int detector, float radius)
{
    // A refused input returns silently with the mask as it was; ThreeFrameMotionMatte has cleared
    // it by then. The mask test has to stay first, since the other two checks compare sizes
    // against the mask.
    if (!IsMask(mask) || !IsDifferenceImage(temp, mask) || !FramesFit<T>(mask, before, middle, after)) return;
    WithDetector<T>(detector, before, middle, after, [&](const auto& source) {
        // The height of before can stand for the mask's, since FramesFit has just shown them
        // equal. Whatever temp held is cleared and replaced.
        KXBlurredDifferenceMask(mask, temp, source, KXMatteRowsOf(fieldSelector, before->height), radius,
                                threshold);
    });
}

// The frames' pixel type when `before` is 8-bit, 16-bit or float; -1 otherwise.
int FrameType(const KXImage* before) { return HasPixels(before) && before->pixelType <= kKXPixelFloat ? before->pixelType : -1; }

}  // namespace

// The detector policy of a detector number.
template <int Detector>
using DetectorOf = typename std::conditional<Detector == kKXDetectMaximum, MaximumDetector, MedianDetector>::type;

// Here the detector is a template argument, so the source type is fixed at compile time. Unlike
// KXBlurredDifferenceMask, this does not clear temp: with a field selector, the rows of the other
// field keep what they held.
template <class T, int Detector>
void kxfields::ThreeFrameDiff(KXImage* temp, const KXImage* before, const KXImage* middle, const KXImage* after,
                              int fieldSelector)
{
    if (!HasPixels(temp) || temp->channels != 1 || temp->pixelType != kKXPixelFloat ||
        !FramesFit<T>(temp, before, middle, after))
        return;
    KXMatteStep(temp->width, ThreeFrameDistance<T, DetectorOf<Detector>>{before, middle, after},
                KXDifferenceStore{temp}, KXMatteRowsOf(fieldSelector, before->height));
}

template <class T>
void kxfields::FieldThresholdMask(KXImage* mask, const KXImage* temp, int fieldSelector, float threshold)
{
    // T is the type of temp, not of the frames, and the threshold is compared with its raw values,
    // so it must already be in the units of temp. Rows outside the selected field keep their mask
    // bytes.
    if (!IsMask(mask) || !HasPixels(temp) || temp->channels != 1 || temp->pixelType != KXPixelTraits<T>::kType ||
        KXIncompatibleSize(mask, temp))
        return;
    KXMatteStep(mask->width, KXDifferenceValues<T>{temp}, KXThresholdStore{mask, threshold},
                KXMatteRowsOf(fieldSelector, temp->height));
}

// The template bodies live in this source file, so other sources can link only to the
// instantiations listed here. The macro must follow those bodies. The members are declared from
// the same type list, which keeps declarations and definitions in step when a type is added.
#define KX_THREE_FRAME_DEFINE(Suffix, T)                                                                            \
    template void kxfields::ThreeFrameDiff<T, kKXDetectMaximum>(KXImage*, const KXImage*, const KXImage*,           \
                                                                const KXImage*, int);                               \
    template void kxfields::ThreeFrameDiff<T, kKXDetectMedian>(KXImage*, const KXImage*, const KXImage*,            \
                                                               const KXImage*, int);                                \
    template T kxfields::Median3<T>(T, T, T);                                                                       \
    template void kxfields::FieldThresholdMask<T>(KXImage*, const KXImage*, int, float);                            \
    void KXImage::ThreeFrameMotionMaskBlur2_##Suffix(KXImage* temp, const KXImage* before, const KXImage* middle,   \
                                                     const KXImage* after, int, float threshold, int fieldSelector, \
                                                     int, int detector)                                             \
    {                                                                                                               \
        BlurredMask<T>(this, temp, before, middle, after, threshold, fieldSelector, detector, 2.0f);                \
    }
KX_THREE_FRAME_TYPES(KX_THREE_FRAME_DEFINE)
#undef KX_THREE_FRAME_DEFINE

void KXThreeFrameMotionMask(KXImage* mask, KXImage* temp, const KXImage* before, const KXImage* middle,
                            const KXImage* after, int, float t, int fieldSelector, int, int detector)
{
    // FrameType gives -1 for a null or empty frame, so before is read only inside the callback,
    // once it is known to have pixels.
    KXWithPixelType(FrameType(before), [&](auto tag) {
        // A 16-bit frame with t = 0.5 gives 3 x 65535 x 0.125 = 24575.625; a float frame with
        // maximum 1.0 gives 0.375.
        const float threshold = KXMotionThreshold(KXMotionFullValue(before), t);
        BlurredMask<typename decltype(tag)::type>(mask, temp, before, middle, after, threshold, fieldSelector,
                                                  detector, 1.0f);
    });
}

int KXImage::ThreeFrameMotionMatte(const KXImage* before, const KXImage* middle, const KXImage* after, int mode,
                                   float t, int fieldSelector, int erodePasses, int dilatePasses, int featherPasses,
                                   int detector)
{
    if (!data) return 0;
    // The mask is emptied before the frames are looked at, so frames that do not fit lead to an
    // empty mask and not to the previous result.
    if (mode < 7) Clear(this);
    if (mode < 1 || mode > 4) return 0;

    // The blurred modes sum into a float difference image: distances reach three times the full
    // value, more than an 8-bit or 16-bit image holds.
    KXImagePtr temp;
    if (mode != 1) {
        try {
            // The image takes the size of this mask, which is what IsDifferenceImage asks for. It
            // is made before the frames are checked, so a failed allocation is reported even for
            // frames that would be refused.
            temp.reset(QN_NEW KXImage(0, width, height, 1, kKXPixelFloat, 0));
        } catch (KXErr e) {
            return e;
        }
        if (temp->error != 0) return temp->error;
    }

    const int type = FrameType(before);
    switch (mode) {
    case 1:
        KXWithPixelType(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // This return leaves only the callback. Control goes on to the break and the shared
            // clean-up, which then works on the cleared mask.
            if (!IsMask(this) || !FramesFit<T>(this, before, middle, after)) return;
            const float threshold = KXMotionThreshold(KXMotionFullValue(before), t);
            WithDetector<T>(detector, before, middle, after, [&](const auto& source) {
                // The distance goes straight to the threshold store, so this mode needs no
                // difference image and leaves temp null.
                KXMatteStep(width, source, KXThresholdStore{this, threshold},
                            KXMatteRowsOf(fieldSelector, before->height));
            });
        });
        break;
    case 2:
        // The literals 2 and 1 fill unnamed parameters that are not read; the radius of 1 is set
        // inside KXThreeFrameMotionMask.
        KXThreeFrameMotionMask(this, temp.get(), before, middle, after, 2, t, fieldSelector, 1, detector);
        break;
    case 3:
        KXWithPixelType(type, [&](auto tag) {
            BlurredMask<typename decltype(tag)::type>(this, temp.get(), before, middle, after,
                                                      KXMotionThreshold(KXMotionFullValue(before), t),
                                                      fieldSelector, detector, 2.0f);
        });
        break;
    case 4:
        KXThreeFrameMotionMask(this, temp.get(), before, middle, after, 4, t, fieldSelector, 1, detector);
        // The float image is released before the clean-up, which needs scratch memory of its own.
        // At 1920 x 1080 this frees about 8 MB.
        temp.reset();
        KXFieldMaskErode(this, erodePasses);
        KXMaskDilateVertical(this);
        // The three pairs run downward without overlap: 127 follows 128 and 63 follows 64. Keep
        // the order, since each step works on the mask left by the one before.
        KXMaskGrow(this, 254, 128);
        KXMaskGrow(this, 127, 64);
        KXMaskGrow(this, 63, 32);
        // Returning here keeps the shared clean-up from eroding and dilating the mask a second
        // time.
        return 0;
    }
    temp.reset();
    // This call is outside the try block above, so a KXErr raised in it reaches the caller as an
    // exception, not as a return value.
    KXMotionMatteCleanUp(this, erodePasses, dilatePasses, featherPasses);
    return 0;
}
