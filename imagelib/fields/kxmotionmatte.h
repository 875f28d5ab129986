#pragma once
// Motion mattes: 8-bit masks that are 255 where frames differ in colour by at least a threshold
// and 0 elsewhere, cleaned by the field-aware mask morphology. A matte is built from small steps
// that every motion matte shares:
//   - a source gives one value per pixel of a row (the colour distance of two frames, or the
//     values of a difference image);
//   - a store writes it (into a float difference image, or as 0 / 255 against a threshold);
//   - KXMatteColumns runs a source into a store over chosen rows and a band of columns, and
//     KXMatteStep runs it over every column in column bands;
//   - KXBlurredDifferenceMask is difference, box blur and threshold in one.
// Differences are kept as floats for every pixel type: a sum of three channels reaches three
// times the full value, more than an 8-bit or 16-bit image can hold.
#include <cmath>
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/fields/kxfieldselector.h"

// ---- the matte ---------------------------------------------------------------------------------
// Writes `mask` (1-channel 8-bit) from frames A and B (8-bit, 16-bit or float; A's type decides
// the arithmetic) with T = 3 M t^3 in single precision:
//   mode 1  per pixel: 255 where S >= T on the rows of the field selector, M = A's maximum value;
//   mode 2  the rows of the field selector: S into a float difference image (other rows 0), box
//           blur of radius 1, 255 where the blurred value >= T; M = 255, 65535 or float A's maximum;
//   mode 3  as mode 2 over every row with a box blur of radius 2.
// S = |A0 - B0| + |A1 - B1| + |A2 - B2|. Modes below 7 clear the mask first; modes other than 1 to
// 3 do nothing more, so mode 7 and above leave it as it was. Modes 1 to 3 compute only when the
// mask and both frames have pixels and one size, the mask is 1-channel 8-bit and the frames share
// a pixel type and have at least three channels; otherwise the mask stays cleared. Then the
// clean-up runs: field erosion (erodePasses), vertical dilation, dilation (dilatePasses) and
// feathered dilation (featherPasses), which leaves intermediate values.
// Returns 0, or the code of a failed allocation of the difference image (the mask cleared).
int KXMotionDifferenceMatte(KXImage* mask, const KXImage* a, const KXImage* b, int mode, float t, int fieldSelector,
                            int erodePasses, int dilatePasses, int featherPasses);

// The per-pixel decision of mode 1 over columns x0..x1 of the rows of the field selector, for
// frames of one pixel type each.
void MotionDifferenceRows_U8(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                             int x0, int x1);
void MotionDifferenceRows_U16(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                              int x0, int x1);
void MotionDifferenceRows_F32(KXImage* mask, const KXImage* a, const KXImage* b, float threshold, int fieldSelector,
                              int x0, int x1);

// ---- the steps ---------------------------------------------------------------------------------
// The rows a step visits: `first`, then down by `step` while the row is >= 0.
struct KXMatteRows {
    int first;
    int step;
};
// Selector 1 every row, 3 the field of row H - 2, any other value the field of the last row.
inline KXMatteRows KXMatteRowsOf(int fieldSelector, int height)
{
    return {KXFieldFirstRow(fieldSelector, height, kKXSelector3IsSecondLastField),
            fieldSelector == kKXProgressive ? 1 : 2};
}
inline KXMatteRows KXEveryMatteRow(int height) { return {height - 1, 1}; }

// T = 3 M t^3, in single precision.
inline float KXMotionThreshold(float fullValue, float t) { return 3.0f * fullValue * (t * t * t); }
// M of the blurred mattes: 255 and 65535 for the integer types, the image's own maximum for float.
inline float KXMotionFullValue(const KXImage* image)
{
    if (image->pixelType == kKXPixelU8) return 255.0f;
    if (image->pixelType == kKXPixelU16) return 65535.0f;
    return image->maxValue;
}

// |p0 - q0| + |p1 - q1| + |p2 - q2|, summed in single precision.
template <class T>
inline float KXColourDistance(const T* p, const T* q)
{
    const float d0 = std::fabs((float)p[0] - (float)q[0]);
    const float d1 = std::fabs((float)p[1] - (float)q[1]);
    const float d2 = std::fabs((float)p[2] - (float)q[2]);
    return d0 + d1 + d2;
}

// Source: the colour distance of two frames of pixel type T, each stepped by its own channel count.
template <class T>
struct KXPairDistance {
    const KXImage* a;
    const KXImage* b;
    struct Row {
        const T* a;
        const T* b;
        int ca, cb;
        float At(int x) const { return KXColourDistance(a + (ptrdiff_t)x * ca, b + (ptrdiff_t)x * cb); }
    };
    Row At(int y) const { return {a->RowAs<const T>(y), b->RowAs<const T>(y), a->channels, b->channels}; }
};

// Source: the values of a 1-channel difference image.
template <class D>
struct KXDifferenceValues {
    const KXImage* diff;
    struct Row {
        const D* p;
        float At(int x) const { return (float)p[x]; }
    };
    Row At(int y) const { return {diff->RowAs<const D>(y)}; }
};

// Store: the value itself, into a 1-channel float difference image.
struct KXDifferenceStore {
    KXImage* diff;
    struct Row {
        float* p;
        void Put(int x, float v) const { p[x] = v; }
    };
    Row At(int y) const { return {diff->RowAs<float>(y)}; }
};

// Store: 255 where the value reaches the threshold, 0 elsewhere, into a 1-channel 8-bit mask.
struct KXThresholdStore {
    KXImage* mask;
    float threshold;
    struct Row {
        uint8_t* p;
        float threshold;
        void Put(int x, float v) const { p[x] = v >= threshold ? 255 : 0; }
    };
    Row At(int y) const { return {mask->Row(y), threshold}; }
};

// store(x, y) := source(x, y) for the rows and columns x0..x1; other pixels are not touched.
template <class Source, class Store>
void KXMatteColumns(const Source& source, const Store& store, KXMatteRows rows, int x0, int x1)
{
    for (int y = rows.first; y >= 0; y -= rows.step) {
        const auto in = source.At(y);
        const auto out = store.At(y);
        for (int x = x0; x <= x1; ++x) out.Put(x, in.At(x));
    }
}

// The same over columns 0..width - 1 in column bands; a band's KXErr is thrown again.
template <class Source, class Store>
void KXMatteStep(int width, const Source& source, const Store& store, KXMatteRows rows)
{
    QNMP_ParallelRows(width, [&](int, bool, int x0, int x1) { KXMatteColumns(source, store, rows, x0, x1); });
}

// Difference, box blur and threshold: `diff` (1-channel float, the mask's size) is cleared and
// takes the source's values on the rows, is blurred by a box of the radius in both directions,
// and the mask becomes 0 / 255 against T on the same rows. Other rows of the mask are not touched.
template <class Source>
void KXBlurredDifferenceMask(KXImage* mask, KXImage* diff, const Source& source, KXMatteRows rows, float radius,
                             float threshold)
{
    const float zero = 0.0f;
    diff->FillPixel(&zero);
    KXMatteStep(diff->width, source, KXDifferenceStore{diff}, rows);
    diff->BlurBox(radius, 0);
    KXMatteStep(mask->width, KXDifferenceValues<float>{diff}, KXThresholdStore{mask, threshold}, rows);
}

// The clean-up of the motion mattes: field erosion, vertical dilation, dilation and feathering.
void KXMotionMatteCleanUp(KXImage* mask, int erodePasses, int dilatePasses, int featherPasses);
