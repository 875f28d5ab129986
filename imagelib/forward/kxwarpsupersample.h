#pragma once
// Supersampled output of the forward warp: the operations on KXImage2 that its render modes need
// and the row workers that reduce, accumulate and write back.
//
//   enlarged render   the triangles are drawn once into a target a times the destination's size;
//                     each a x a block becomes one destination pixel (the box reduction), only
//                     inside the alpha box of what was drawn;
//   offset passes     the triangles are drawn a x a times into the destination, each pass shifted
//                     by a sub-pixel offset, summed in float and averaged at the end.
// The coverage matte is the hit counter made binary (0 or 255), reduced or averaged alike.
//
// Stores of float results into integer pixels add 0.5 and truncate, keeping the low 8 or 16 bits
// without clamping; float pixels take the value. Nothing is rescaled between pixel depths.
//
// The row workers are QNMP_Workers: run over the rows of the image they write, with one of the
// argument records below. The names the forward-warp entry uses for the same operations are
// aliases at the end.
#include "imagelib/core/qnmp.h"

class KXImage;
class KXImage2;

// Every byte of every row's pixels to 0, on the calling thread; a null image or one without
// columns is left alone.
void ClearImage2(KXImage2* image);
// Every component of a float image times `factor`, rows in parallel.
void ScaleImage2(KXImage2* image, float factor);
// Every non-zero pixel of a 1-channel 8-bit image becomes 255, rows in parallel.
void BinarizeImage2(KXImage2* image);
// The box of the pixels of a 4-channel image whose alpha is not 0 (a float NaN counts, -0.0 does
// not), grown by one pixel and clipped, all edges inclusive. An image with no such pixel gives
// x0 = max(width - 2, 0), x1 = min(lastColumn, 1), rows alike: empty from 3 x 3 pixels on.
// Pixel types other than 8-bit, 16-bit and float write nothing and give false.
bool AlphaBoundsImage2(const KXImage2* image, int* x0, int* x1, int* y0, int* y1);
// The same box of a KXImage (the forward warp's source box).
bool AlphaBoundsImage(const KXImage* image, int* x0, int* x1, int* y0, int* y1);

// Box reductions: destination row y0 + i for every band row i, pixels x0..x1, each the mean of
// its a x a block of the enlarged target (sum times 0.25, 0.11111111 or 0.0625). Any pair of
// 8-bit, 16-bit and float types; other types write nothing. y1 is not read.
struct WarpReduceArgs {
    KXImage* dst;
    const KXImage2* target;
    int x0, x1, y0, y1;
};
void WarpReduceBox2(int chunk, bool mainBand, int first, int last, void* args);
void WarpReduceBox3(int chunk, bool mainBand, int first, int last, void* args);
void WarpReduceBox4(int chunk, bool mainBand, int first, int last, void* args);

// The image written and the image read by the other workers.
struct WarpRowsArgs {
    KXImage* written;
    const KXImage2* read;
};
struct WarpRows2Args {
    KXImage2* written;
    const KXImage2* read;
};
// WarpRowsArgs {matte, counter}: every matte pixel the mean of its a x a block of counter bytes,
// plus 0.5, truncated.
void WarpReduceMatte2(int chunk, bool mainBand, int first, int last, void* args);
void WarpReduceMatte3(int chunk, bool mainBand, int first, int last, void* args);
void WarpReduceMatte4(int chunk, bool mainBand, int first, int last, void* args);
// WarpRowsArgs {matte, counter}: the counter row copied into the matte row.
void WarpCopyMatte(int chunk, bool mainBand, int first, int last, void* args);
// WarpRows2Args {sum, target}: the target's four components added, as floats, into the sum.
void WarpAccumulatePass(int chunk, bool mainBand, int first, int last, void* args);
// WarpRows2Args {matte sum, counter}: the counter bytes added into the matte sum.
void WarpAccumulateMatte(int chunk, bool mainBand, int first, int last, void* args);
// WarpRowsArgs {destination, sum}: the sum stored into the destination's type.
void WarpWriteSum(int chunk, bool mainBand, int first, int last, void* args);
// WarpRowsArgs {matte, matte sum}: each value plus 0.5, truncated to a byte.
void WarpWriteMatteSum(int chunk, bool mainBand, int first, int last, void* args);

// The row workers of ScaleImage2 and BinarizeImage2.
struct WarpScaleArgs {
    KXImage2* image;
    float factor;
};
void ScaleImage2Rows(int chunk, bool mainBand, int first, int last, void* args);
void BinarizeImage2Rows(int chunk, bool mainBand, int first, int last, void* args);

// Runs a row worker over `rows` rows in QNMP_ThreadCount(rows) bands; a band's KXErr is thrown
// once the dispatch returns. No rows, no call.
void WarpRunRows(int rows, QNMP_Worker worker, void* args);

// The forward-warp entry's names for the same operations.
inline constexpr auto& WarpClearImage2 = ClearImage2;
inline constexpr auto& WarpScaleImage2 = ScaleImage2;
inline constexpr auto& WarpCounterToCoverage = BinarizeImage2;
inline constexpr auto& WarpAlphaBox2 = AlphaBoundsImage2;
inline constexpr auto& WarpMatteCopy = WarpCopyMatte;
inline constexpr auto& WarpMatteBox2 = WarpReduceMatte2;
inline constexpr auto& WarpMatteBox3 = WarpReduceMatte3;
inline constexpr auto& WarpMatteBox4 = WarpReduceMatte4;
inline constexpr auto& WarpDownsample2 = WarpReduceBox2;
inline constexpr auto& WarpDownsample3 = WarpReduceBox3;
inline constexpr auto& WarpDownsample4 = WarpReduceBox4;
inline constexpr auto& WarpAccumulateColor = WarpAccumulatePass;
inline constexpr auto& WarpColorFromAccum = WarpWriteSum;
inline constexpr auto& WarpMatteFromAccum = WarpWriteMatteSum;
