#pragma once
// Float accumulation: weighted sums of 8-bit, 16-bit or float RGBA images in a 4-channel float
// accumulator, and the weighted mean written back into an image of any of those types.
//
// The accumulator holds sums in the native scale of what was added (0..255 per unit weight for
// 8-bit sources, 0..65535 for 16-bit, the stored values for float). Every image is addressed
// through its own bottom-up flag. Arguments that do not fit (an image missing, an accumulator
// that is not 4-channel float, a source or destination that is not 4 channels of pixel type 0, 1
// or 2, an image of the wrong size, a weight of 0, a divisor of 0) leave everything untouched,
// silently. KXAccumulateImage and KXNormalizeAccumulator run in row bands and raise a band's
// KXErr once every band has finished.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"

// Every byte of the accumulator 0; nothing when it is absent.
void KXClearAccumulator(KXImage* accumulator);

// accumulator += weight x source, per component. A source of another size is added through a
// cleared temporary of the accumulator's size holding the centred overlap (so a smaller source
// lands in the middle). Weights 1.0 and -1.0 add and subtract without a multiplication.
// Raises KXErr 1 when the temporary cannot be had.
void KXAccumulateImage(KXImage* accumulator, const KXImage* source, float weight);

// On the calling thread: where |A - B| > threshold x 255 (strictly), weightSum += weight and
// accumulator += weight x source. A, B and weightSum are 1-channel float images of the
// accumulator's size, the source has it too. A threshold above 0.995 is a plain
// KXAccumulateImage that leaves weightSum alone (and needs neither difference image).
void KXAccumulateImageMasked(KXImage* accumulator, const KXImage* source, KXImage* weightSum, const KXImage* a,
                             const KXImage* b, float weight, float threshold);

// destination := accumulator / divisor per component. 8-bit and 16-bit destinations clamp the
// quotient to [lo, hi] (a NaN gives lo) and truncate it; float destinations ignore lo and hi and
// store the quotient limited to [1.1754944e-38, 3.4028235e38].
void KXNormalizeAccumulator(KXImage* destination, const KXImage* accumulator, float divisor, float lo, float hi);

// Without a weight image: KXNormalizeAccumulator with divisor 1.0. With one (1-channel float, the
// accumulator's size): each pixel divided by its own weight with the same clamps and stores; a
// pixel of weight 0 keeps the destination's value.
void KXAccumulatorToImage(KXImage* destination, const KXImage* accumulator, const KXImage* weights, float lo,
                          float hi);

// The same on handles: a handle that is null, holds no image or is 0 wide or high counts as an
// absent image (an optional weight image is then simply not used).
void QNClearAccumulator(QNImage* accumulator);
void QNAccumulateImage(QNImage* accumulator, QNImage* source, float weight);
void QNAccumulateImageMasked(QNImage* accumulator, QNImage* source, QNImage* weightSum, QNImage* a, QNImage* b,
                             float weight, float threshold);
void QNNormalizeAccumulator(QNImage* destination, QNImage* accumulator, float divisor, float lo, float hi);
void QNAccumulatorToImage(QNImage* destination, QNImage* accumulator, QNImage* weights, float lo, float hi);

// ---- band workers (run through QNMP_Dispatch by the operations above) ------------------------

struct AccumulateRowsArgs {
    KXImage* accumulator;
    const KXImage* source;   // the accumulator's size
    const float* weight;
};
// One instance per source pixel type (uint8_t, uint16_t, float).
template <class S>
void AccumulateImageRows(int chunk, bool mainBand, int first, int last, void* args);

struct NormalizeRowsArgs {
    KXImage* destination;
    const KXImage* accumulator;
    const KXImage* weights;   // per-pixel divisors (NormalizeAccumulatorByWeightRows)
    const float* divisor;     // the constant divisor (NormalizeAccumulatorRows)
    const float* lo;
    const float* hi;
};
// One instance per destination pixel type (uint8_t, uint16_t, float).
template <class D>
void NormalizeAccumulatorRows(int chunk, bool mainBand, int first, int last, void* args);
template <class D>
void NormalizeAccumulatorByWeightRows(int chunk, bool mainBand, int first, int last, void* args);
