#pragma once
// The three-frame motion matte: marks the pixels of a middle frame that change against the frames
// before and after it. A detector turns three pixels into one distance:
//   0 maximum  max(D(after, middle), D(before, middle));
//   1 median   D(m, middle), m the per-channel median of before, middle and after, so that a
//              change in the middle frame alone (a flash) counts and a steady ramp does not;
//   any other  no distance (0).
// D(p, q) = |p0 - q0| + |p1 - q1| + |p2 - q2|, summed in single precision. The matte is built
// from the steps of the two-frame matte (kxmotionmatte.h): the distances go into a cleared float
// difference image, are box blurred and compared with T = 3 M t^3, M = 255, 65535 or the float
// frame's maximum value.
//
// Every step computes only when the frames have pixels, one size (the mask's), one pixel type
// (8-bit, 16-bit or float) and at least three channels; each frame is stepped by its own channel
// count. Difference images are 1-channel float of the mask's size, masks 1-channel 8-bit. A step
// whose images do not fit writes nothing. Rows: those of the field selector (kxmotionmatte.h).
#include <cstdint>

#include "imagelib/core/kximage.h"

enum KXThreeFrameDetector : int {
    kKXDetectMaximum = 0,
    kKXDetectMedian = 1,
};

typedef void ThreeFrameDiffFunction(KXImage* temp, const KXImage* before, const KXImage* middle,
                                    const KXImage* after, int fieldSelector);
typedef void FieldThresholdFunction(KXImage* mask, const KXImage* temp, int fieldSelector, float threshold);

namespace kxfields {

// Distances into `temp` on the rows of the field selector; other pixels are not touched.
template <class T, int Detector>
void ThreeFrameDiff(KXImage* temp, const KXImage* before, const KXImage* middle, const KXImage* after,
                    int fieldSelector);

// The middle value of three, found by sorting them with exchanges (a NaN is never exchanged).
template <class T>
T Median3(T a, T b, T c);

// On the rows of the field selector (counted from temp's height): mask := 255 where temp >= T,
// else 0. temp is 1-channel of type T (the matte's own difference images are float).
template <class T>
void FieldThresholdMask(KXImage* mask, const KXImage* temp, int fieldSelector, float threshold);

}  // namespace kxfields

// The named members of each pixel type (KX_THREE_FRAME_TYPES, kximage_fields_members.h):
// ThreeFrameDiffMax_<S>, ThreeFrameDiffMedian_<S>, Median3_<S> and FieldThresholdMask_<S> are
// references to the instances above, which kxthreeframematte.cpp makes from the same list.
#define KX_THREE_FRAME_DECLARE(Suffix, T)                                                                        \
    extern template void kxfields::ThreeFrameDiff<T, kKXDetectMaximum>(KXImage*, const KXImage*, const KXImage*, \
                                                                       const KXImage*, int);                     \
    extern template void kxfields::ThreeFrameDiff<T, kKXDetectMedian>(KXImage*, const KXImage*, const KXImage*,  \
                                                                      const KXImage*, int);                      \
    extern template T kxfields::Median3<T>(T, T, T);                                                             \
    extern template void kxfields::FieldThresholdMask<T>(KXImage*, const KXImage*, int, float);                  \
    inline constexpr ThreeFrameDiffFunction& ThreeFrameDiffMax_##Suffix =                                        \
        kxfields::ThreeFrameDiff<T, kKXDetectMaximum>;                                                           \
    inline constexpr ThreeFrameDiffFunction& ThreeFrameDiffMedian_##Suffix =                                     \
        kxfields::ThreeFrameDiff<T, kKXDetectMedian>;                                                            \
    inline constexpr T (&Median3_##Suffix)(T, T, T) = kxfields::Median3<T>;                                      \
    inline constexpr FieldThresholdFunction& FieldThresholdMask_##Suffix = kxfields::FieldThresholdMask<T>;
KX_THREE_FRAME_TYPES(KX_THREE_FRAME_DECLARE)
#undef KX_THREE_FRAME_DECLARE

// Difference into temp (cleared first), box blur of radius 1, threshold into the mask, on the rows
// of the field selector; T from t and before's pixel type. The two unnamed ints are not read.
void KXThreeFrameMotionMask(KXImage* mask, KXImage* temp, const KXImage* before, const KXImage* middle,
                            const KXImage* after, int, float t, int fieldSelector, int, int detector);
