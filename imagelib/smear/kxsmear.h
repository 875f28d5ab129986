#pragma once
// Smearing an image along a vector field: every destination pixel becomes the weighted mean of
// source samples taken along a path that starts at the pixel and follows the field for the
// pixel's own length (a 1-channel float length image, counted in steps).
//
// The smear key: weight profile (0 box, 1 ramp), direction mode (0 one-sided, 1 centred), path
// mode (0 straight, 1 sign-chosen trace, 2 field trace), bilinear flag (0 nearest, 1 bilinear
// sampling) and the destination's pixel type (0, 1, 2). Any other value writes nothing.
#include <atomic>
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "imagelib/core/kximage.h"

class QNIdleAndProgressClass;

// Weight profiles: box weights 1, ..., 1, ramp weights n, n - 1, ..., 1; both end with the
// fractional part of the half length.
struct KXSmearBox;
struct KXSmearRamp;

// One band of the smear: picks the kernel for the rest of the key (nested switches) and runs it
// over destination rows firstRow..lastRow. `weights` is the band's buffer of
// trunc(maxLength) + 10 floats. A KXErr of a progress report passes out.
template <class Weights>
void SelectSmearKernel(int firstRow, int lastRow, KXImage* dst, const KXImage* src, const KXImage* field,
                       const KXImage* lengths, float maxLength, int directionMode, int pathMode, uint8_t bilinear,
                       QNIdleAndProgressClass* bandProgress, float* weights);
extern template void SelectSmearKernel<KXSmearBox>(int, int, KXImage*, const KXImage*, const KXImage*, const KXImage*,
                                                   float, int, int, uint8_t, QNIdleAndProgressClass*, float*);
extern template void SelectSmearKernel<KXSmearRamp>(int, int, KXImage*, const KXImage*, const KXImage*, const KXImage*,
                                                    float, int, int, uint8_t, QNIdleAndProgressClass*, float*);

// The maximum length a smear works with: below 0 and NaN count as 0. (Infinity, which no
// weight buffer can hold, counts as 0 in the kernels; the driver refuses it.)
inline float KXSmearMaxLength(float maxLength) { return maxLength > 0.0f && maxLength <= FLT_MAX ? maxLength : 0.0f; }

// Arguments of the smear's band worker, shared by every band of one smear.
struct KXSmearRowsArgs {
    KXImage* dst;
    const KXImage* src;
    const KXImage* field;
    const KXImage* lengths;
    float maxLength;
    int weightProfile;
    int directionMode;
    int pathMode;
    uint8_t bilinear;
    QNIdleAndProgressClass* progress;  // the driver's; each band reports through its own child
    std::atomic<int>* abortFlag;
    float* weights;  // band b owns the floats from b x weightsPerBand on
    size_t weightsPerBand;
    std::atomic<int>* error;  // a failing band's KXErr code
};
// The smear's band worker (a QNMP_Worker over KXSmearRowsArgs); never throws.
void SmearRows(int band, bool onCallingThread, int firstRow, int lastRow, void* args);

// Arguments of the limiting pass.
struct KXClampChangeArgs {
    KXImage* dst;
    const KXImage* src;
    float amount;
};
// The limiting pass (a QNMP_Worker over KXClampChangeArgs): every destination component that
// differs from the source's by more than amount x white is pulled to that distance.
void ClampChange(int band, bool onCallingThread, int firstRow, int lastRow, void* args);

// Smears src along field into dst (4 channels of one pixel type, src at least dst's size) with
// the per-pixel lengths, clamped into [0, maxLength]. The field (2-channel float) is prepared
// unless skipPreparation is set, then turned by `rotation` degrees; it keeps both changes.
// Direction modes 2 and 3 act as 0 and 1. An amount below 0.99999 limits the change against the
// source. Throws KXErr: 1 for images it cannot use, memory, or what the progress chain raises.
void SmearAlongField(KXImage* dst, const KXImage* src, KXImage* field, float amount, const KXImage* lengths,
                     float maxLength, float rotation, int weightProfile, int directionMode, int pathMode,
                     uint8_t bilinear, QNIdleAndProgressClass* progress, uint8_t skipPreparation);

// Turns every vector of a 2-channel float field by the angle (degrees) into a unit vector;
// components within 0.0001 of 0, 1 or -1 are snapped to them. An angle of 0 changes nothing,
// and so does any other field. Rows in parallel.
void RotateVectorField(KXImage* field, float angle);
