#pragma once
// Interlaced fields: moving rows between frames and fields, rebuilding a missing field,
// deinterlacing and comb removal. Selectors as in kxfieldselector.h. Every image is addressed
// row by row through its own bottom-up flag; the operations split their work into bands of
// columns (the split and weave into bands of rows) and write disjoint parts.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"

// ---- frames and fields ----------------------------------------------------------------------
// Field row y is frame row 2y + 1 for selector 2 and 2y for any other. Both images have 4
// channels, one width, and the frame twice the field's height, else KXErr 5 (a missing image
// too). Equal pixel types copy bytes; others convert v * Md / Ms, at most Md, integers rounded,
// negative and NaN values stored as 0.
void KXFieldToFrame(KXImage* frame, const KXImage* field, int fieldSelector, uint8_t rebuildOther);
void KXFrameToField(KXImage* field, const KXImage* frame, int fieldSelector);

// out gets the rows of one field from first and of the other from second: selector 3 takes rows
// H - 1, H - 3, ... from second, any other selector from first. Nothing for selector 1 or when
// second or out is not compatible with first.
void KXInterleaveFields(const KXImage* first, const KXImage* second, KXImage* out, int fieldSelector);
// The rows of the named field of src (H - 2, H - 4, ... for selector 3, H - 1, H - 3, ... for any
// other) go into the same rows of dst; every other row of dst stays. Nothing for selector 1 or
// incompatible images.
void KXCopyFieldRows(KXImage* dst, const KXImage* src, int fieldSelector);

// ---- line doubling and deinterlacing --------------------------------------------------------
// In place. Selector 2 keeps rows H - 1, H - 3, ... and rebuilds H - 2, H - 4, ...; any other
// selector the reverse; nothing for selector 1.
// Duplicate: each rebuilt row repeats the kept row on one fixed side (the row above for
// selector 2, below for the others); a rebuilt row without that neighbour, and row 0, stay.
void KXDuplicateFieldLines(KXImage* image, int fieldSelector);
// Interpolate: each rebuilt row becomes the mean of its neighbours; 1, 3 or 4 channels, at
// least 2 rows, else unchanged.
void KXInterpolateFieldLines(KXImage* image, int fieldSelector);
// destination->Deinterlace(source, method, fieldSelector) for methods 0 to 4; others nothing.
void KXDeinterlace(void* context, const KXImage* source, KXImage* destination, int fieldSelector, int method);

// ---- comb removal ----------------------------------------------------------------------------
// 3- or 4-channel images compatible with each other, else nothing.
// dst := src with the comb pixels of the selected rows (every row for selector 1) replaced by
// the mean of three rows; amount 1 marks every difference, 0 only the largest.
void KXCombFilter(KXImage* dst, const KXImage* src, float amount, int fieldSelector);
// dst := src mixed toward the three-row mean by the amount.
void KXCombBlend(KXImage* dst, const KXImage* src, float amount);
// Removes combing from image in place: the filter up to amount 1, filter and blend up to 2;
// with a mask, the result only where the mask says, unfiltered elsewhere. Work is scratch.
// Returns 0 or the KXErr that stopped it.
int KXRemoveCombing(KXImage* image, const KXImage* unfiltered, KXImage* work, float amount, int flag,
                    const KXImage* mask);
// KXCombFilter(dst, src, amount, 1); 0 or the KXErr that stopped it.
int KXCombFilterAll(KXImage* dst, const KXImage* src, float amount);

// ---- handle forms ----------------------------------------------------------------------------
// A handle that is null, has no image, or has width or height 0 counts as no image.
// Mode 0: KXFieldToFrame(frame, field, selector, 0); mode 1: the field into both fields; other
// modes: with the other field rebuilt. Returns 0.
int QNFieldToFrame(QNImage* frame, QNImage* field, int fieldSelector, int mode);
int QNFrameToField(QNImage* field, QNImage* frame, int fieldSelector);
// Mode 1: KXInterleaveFields(first, second, out, 3); other modes copy first. KXErr 0 for a
// missing image. Returns 0.
int QNInterleaveFields(QNImage* out, QNImage* first, QNImage* second, int mode);
// Mode 1: KXCopyFieldRows(dst, src, 3); other modes copy the image. KXErr 0 for a missing image.
int QNCopyFieldRows(QNImage* dst, QNImage* src, int mode);
// Selector 2 as 2, any other but 1 as 3. Returns 0.
int QNInterpolateFieldLines(QNImage* image, int fieldSelector);
void QNRemoveCombing(QNImage* image, QNImage* unfiltered, QNImage* work, float amount, int flag, QNImage* mask);
