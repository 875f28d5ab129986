#pragma once
// Grow and shrink operations on 8-bit masks (0 clear, non-zero set, 255 full). Neighbourhood
// passes compute interior pixels only, reading a scratch copy taken before the pass; the grow
// and erosion functions return 1 when a scratch has no pixel buffer, and a failed scratch
// allocation throws KXErr 1.
#include "imagelib/core/kximage.h"

// Repeated rule grows of mask `a` from `b`; kind 0 grows, kinds 1 and 2 combine grows with
// inversions.
void KXMorphMask(KXImage* a, KXImage* b, int count, int rule, int kind);

// Sets every clear interior pixel whose eight neighbours sum above `threshold` to `value`.
int KXMaskGrow(KXImage* mask, int threshold, int value);
// The same with the caller's scratch mask (null, or one of another size: a scratch of its own).
int KXMaskGrowScratch(KXImage* mask, KXImage* scratch, int threshold, int value);

// Erosion for interlaced video: looks only at neighbours of the same field (rows y - 2, y, y + 2).
int KXFieldMaskErode(KXImage* mask, int passes);
// Progressive erosion. `mask` holds the input and receives the result; `scratch` is working
// space whose contents on entry do not matter (null or another size: a scratch of its own).
void KXMaskErode(KXImage* mask, KXImage* scratch, int passes);
// Sets every pixel whose upper or lower neighbour is exactly 255.
int KXMaskDilateVertical(KXImage* mask);
// Directional dilations: 1 horizontal, 2 vertical, 3 four-connected, 4 diagonal, 5 all eight.
void KXMaskDilateDirectional(KXImage* mask, KXImage* scratch, int passes, int direction);
// Field erosion, then dilation (or, for a negative grow, shrinking) and feathering.
int KXMaskAdjust(KXImage* mask, int erodePasses, int grow, int featherSteps);
