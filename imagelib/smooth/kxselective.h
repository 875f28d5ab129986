#pragma once
// Selective 3x3 filters of float images: means and medians over the neighbours close enough to
// the centre, the one-sided neighbour means, and the pipeline that runs them under a mask built
// from an image. KXImage::SelectiveSmooth and KXImage::SelectiveFilter are the entries by number.
//
// Every pass copies the image into the scratch and then writes the interior of the image from
// the scratch (the outermost ring keeps its values). The passes do nothing unless the image is
// float, the scratch is another image of its size, channel count and pixel type, and the mask,
// when it is not empty, is a 1-channel 8-bit image of the image's size (an empty mask, of width
// or height 0, counts as none).
#include <cstdint>

#include "imagelib/core/kximage.h"
#include "imagelib/core/qnprogress.h"

// The argument block of the row-band workers below.
struct KXSelectiveRowArgs {
    KXImage* image;           // written, rows first..last of the band
    const KXImage* scratch;   // read: the image as it was before the pass
    const float* threshold;   // t = the image's white point x tolerance
    const KXImage* mask;      // 1-channel 8-bit, or null
};

// Row-band workers (QNMP_Worker); `args` is a KXSelectiveRowArgs. The selective means and the
// median filter a 4-channel image as colour pixels and any other as 1 float per pixel; the
// one-sided means read 1 float per pixel.
void BinomialSelectiveMeanRows(int chunk, bool mainBand, int first, int last, void* args);
void BoxSelectiveMeanRows(int chunk, bool mainBand, int first, int last, void* args);
void SelectiveMedianRows(int chunk, bool mainBand, int first, int last, void* args);
void BrighterNeighbourMeanRows(int chunk, bool mainBand, int first, int last, void* args);
void DarkerNeighbourMeanRows(int chunk, bool mainBand, int first, int last, void* args);

// Pass drivers: `passes` passes of one worker, each reporting i / passes to a child of
// `progress` first. A KXErr (6 on abort) leaves the passes done so far in the image.
void BinomialSelectiveMeanPasses(KXImage* image, KXImage* scratch, int passes, float tolerance,
                                 const KXImage* mask, QNIdleAndProgressClass* progress);
void BoxSelectiveMeanPasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                            QNIdleAndProgressClass* progress);
void SelectiveMedianPasses(KXImage* image, KXImage* scratch, int passes, float tolerance, const KXImage* mask,
                           QNIdleAndProgressClass* progress);

// The masked selective filter. Filters the working source (the source, or the second image
// when the combination code is 3 and a second image is given) in one of seven domains with
// KXImage::SelectiveFilter (mode 7: KXImage::SelectiveSmooth of the colour), under an 8-bit mask
// built from the other image by mask kind 1 to 8 (red, green, blue, alpha, luminance,
// saturation, luminance about its mean, edge strength; ramped, optionally inverted and
// intersected with alpha), and mixes the result with the unfiltered values by the amount into
// the destination. Mode 8 shows the mask over the dimmed image instead. `unused` is not read.
// Returns 0, or the code of a KXErr raised inside (the images made here are freed first).
int KXMaskedSelectiveFilter(KXImage* dst, KXImage* src, KXImage* second, int filterKind, float tolerance, int mode,
                            int passes, float amount, int maskKind, int combination, uint8_t alphaFlag, int unused,
                            float rampLow, float rampHigh, QNIdleAndProgressClass* progress);
