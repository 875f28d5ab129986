/*
 * Runs a whole forward warp, from the checks on its arguments to the finished destination and
 * matte. Bad input is refused before anything is written, and a field that moves nothing turns
 * into a plain copy. Otherwise one WarpParams is filled and handed to WarpBands, which draws into
 * a target and a counter that are cleared together before each drawing. Without supersampling the
 * target is the destination's own memory; with it, the bands draw either once into an enlarged
 * target that is boxed down, or a * a times at sub-pixel offsets with the results summed in float
 * images. The binarized counter supplies the matte in each mode.
 */
#include "imagelib/forward/kxwarpforward.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kximage2.h"
#include "imagelib/forward/kxwarpbands.h"
#include "imagelib/forward/kxwarpparams.h"
#include "imagelib/forward/kxwarpsupersample.h"
#include "imagelib/raster/kxrastertap.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

const char kRefused[] = "can't warp image, input files not of correct types and sizes\n";

bool HasPixels(const KXImage* image) { return image && image->data; }

bool OneChannelBytes(const KXImage* image, int width, int height)
{
    // The image pointer itself is not tested, so callers check it first.
    return image->data && image->width == width && image->height == height && image->pixelType == kKXPixelU8 &&
           image->channels == 1;
}

// The checks on the images and on the numbers the warp divides by or steps with; the sizes of
// source and destination are not compared with each other.
bool Acceptable(const KXImage* dst, const KXImage* src, const KXImage* field, const KXImage* matte, const KXImage* mask,
                int supersample, int gridStep)
{
    // The field needs only to exist here: one without pixel data passes, and Still later treats it
    // as moving nothing.
    if (!HasPixels(dst) || !HasPixels(src) || !field) return false;
    const int type = src->pixelType;
    if (dst->pixelType != type || (type != kKXPixelU8 && type != kKXPixelU16 && type != kKXPixelFloat)) return false;
    if (src->channels != 4 || dst->channels != 4) return false;
    if (field->pixelType != kKXPixelFloat || field->channels < 2) return false;
    if (matte && !OneChannelBytes(matte, dst->width, dst->height)) return false;
    if (mask && !OneChannelBytes(mask, src->width, src->height)) return false;
    // The upper bound matters to the reductions below, which treat any factor that is not 2 or 3
    // as 4.
    return supersample >= 1 && supersample <= 4 && gridStep >= 1;
}

// Below these an amount, and every component of the field, move nothing.
const double kStillAmount = 0.00001;
// Compared with the raw field component, before the amount is applied: a field of 0.00005 counts
// as still even with an amount of 1000.
const double kStillComponent = 0.0001;

// Nothing moves: a tiny amount, a field without rows, or no component above kStillComponent.
bool Still(const KXImage* field, float amount)
{
    if (std::fabs((double)amount) < kStillAmount) return true;
    if (field->height <= 0 || !field->data) return true;
    // The scan ends at the first component that moves, so only a still field is read in full. A
    // NaN component compares false and counts as still.
    for (int y = 0; y < field->height; ++y) {
        const uint8_t* row = field->Row(y);
        for (int x = 0; x < field->width; ++x)
            for (int c = 0; c < 2; ++c)
                if (std::fabs((double)kxraster::Load<float>(row + (ptrdiff_t)x * field->bytesPerPixel, c)) > kStillComponent)
                    return false;
    }
    return true;
}

// The filter modes of KXWarpForwardFiltered that go through the source's pyramid: the sharper
// one with a level-of-detail bias of -0.5, the other without; other modes sample the source.
enum FilterMode : int {
    kFilterMipSharper = 2,
    kFilterMip = 3,
};

bool AtLeast2x2(const KXImage* image) { return image->width >= 2 && image->height >= 2; }

// Takes a working image built without throwing, then raises its failure.
template <class T>
void Own(std::unique_ptr<T>& holder, T* image)
{
    // The holder takes the image before the error is looked at, so a failed image is freed when
    // the exception unwinds.
    holder.reset(image);
    if (image->error != 0) throw static_cast<KXErr>(image->error);
}

}  // namespace

void WarpPassOffsets(int factor, int pass, float* offsetX, float* offsetY, float* rangeStart, float* rangeEnd)
{
    // A factor below 1 counts as 1; the pass count is squared in float, which holds every square
    // the warp uses (1 to 16) exactly and never overflows.
    if (factor < 1) factor = 1;
    // Factor 2, pass 3: the step is 0.5, 3 % 2 and 3 / 2 are both 1, so both offsets are -0.5 and
    // the progress range is 0.75 to 1. Pass 1 gives x -0.5, y 0 and the range 0.25 to 0.5.
    const float step = 1.0f / (float)factor;
    const float passes = (float)factor * (float)factor;
    *offsetY = -(float)(pass / factor) * step;
    *offsetX = -(float)(pass % factor) * step;
    *rangeStart = (float)pass / passes;
    *rangeEnd = ((float)pass + 1.0f) / passes;
}

int KXWarpForward(KXImage* dst, KXImage* src, KXImage* field, int writeRule, int supersample, float amount,
                  int gridStep, int columnDir, int rowDir, int traversal, int sampling,
                  QNIdleAndProgressClass* progress, KXImage* matte, bool bigRender, bool useMipMap, float lodBias,
                  KXImage* mask)
{
    if (!Acceptable(dst, src, field, matte, mask, supersample, gridStep)) {
        std::fputs(kRefused, stderr);
        return 0;
    }
    // Drawing into pixels the source shares would wipe the source with the first clear: the warp
    // then reads a private copy.
    KXImagePtr privateSource;
    // From here on pixels are read through source; src serves for sizes, types and the sharing
    // test.
    KXImage* source = src;
    // Tested before the 2 x 2 check, so even a one-pixel image can be copied when nothing moves.
    if (Still(field, amount)) {
        if (KXImagesSharePixels(dst, src)) source = (privateSource = KXNewWorkCopy(src)).get();
        if (matte) {
            const uint8_t full = 255;
            matte->FillPixel(&full);
        }
        // Only the common area is copied: a 100 x 50 source and an 80 x 60 destination share 80 x
        // 50 pixels.
        KXImage::CopyRegion(dst, 0, 0, source, 0, 0, std::min(src->width, dst->width),
                            std::min(src->height, dst->height));
        return 1;
    }
    // The grid code divides by the source size minus one and by a scale made from the field size
    // minus one, and it mirrors neighbours at the borders; all of this needs two pixels each way.
    if (!AtLeast2x2(src) || !AtLeast2x2(dst) || !AtLeast2x2(field)) {
        std::fputs(kRefused, stderr);
        return 0;
    }
    if (KXImagesSharePixels(dst, src)) source = (privateSource = KXNewWorkCopy(src)).get();

    QNIdleAndProgressClass local(progress);
    const int a = supersample, w = dst->width, h = dst->height, type = src->pixelType;
    // At factor 1 both are false: the bands draw once, straight into the destination, and no
    // reduction follows.
    const bool enlarged = bigRender && a > 1, passes = !bigRender && a > 1;
    WarpParams p;
    p.source = source;
    p.vectorField = field;
    p.fieldWidth = field->width;
    p.fieldHeight = field->height;
    p.sourceWidth = source->width;
    p.sourceHeight = source->height;
    p.destWidth = w;
    p.destHeight = h;
    p.outputWidth = enlarged ? a * w : w;
    p.outputHeight = enlarged ? a * h : h;
    p.writeRule = writeRule;
    p.bilinear = sampling;
    p.gridStep = gridStep;
    p.xDirection = columnDir;
    p.yDirection = rowDir;
    p.traversal = traversal;
    p.amount = amount;
    p.supersample = a;
    // False exactly when the warp runs in passes. The grid code then stretches the source grid to
    // make room for the pass offsets.
    p.renderEnlarged = bigRender || a == 1;
    p.hasMatte = matte ? 1 : 0;
    p.mask = mask;

    // Destroyed in the reverse order: counter, mip-map, target, colour sum, matte sum.
    std::unique_ptr<KXImage2> matteAccum, colorAccum, target;
    std::unique_ptr<KXMipMap> mipMap;
    std::unique_ptr<KXImage2> counter;
    if (enlarged)
        Own(target, QN_NEW KXImage2(0, a * w, a * h, 4, type, 0));
    else
        Own(target, QN_NEW KXImage2(0, dst->data, w, h, dst->rowBytes, 4, type, dst->bottomUp));
    // Float sums hold up to 16 passes without clipping at the range of the pixel type.
    if (passes) {
        Own(colorAccum, QN_NEW KXImage2(0, w, h, dst->channels, kKXPixelFloat, 0));
        if (matte) Own(matteAccum, QN_NEW KXImage2(0, w, h, 1, kKXPixelFloat, 0));
    }
    // The counter must match the target's size, enlarged or not, since it records coverage for the
    // target's pixels.
    Own(counter, QN_NEW KXImage2(0, p.outputWidth, p.outputHeight, 1, kKXPixelU8, 0));
    if (useMipMap) {
        p.lodBias = lodBias;
        // Built from source rather than src, so that the pyramid comes from the same pixels the
        // warp reads.
        Own(mipMap, QN_NEW KXMipMap(source, 0, true, false));
        p.mipMap = mipMap.get();
    }
    // The params only borrow these images; the holders above keep them alive until the function
    // returns or throws.
    p.target = target.get();
    p.counter = counter.get();

    if (!passes) {
        ClearImage2(target.get());
        ClearImage2(counter.get());
        WarpBands(dst, &p, &local);
        if (matte) {
            BinarizeImage2(counter.get());
            WarpRowsArgs rows{matte, counter.get()};
            if (a == 1) {
                WarpRunRows(matte->height, WarpCopyMatte, &rows);
            } else {
                // An enlarged counter is reduced a x a to one matte pixel, whereas at factor 1 the
                // sizes agree and a copy is enough.
                KXImage::Clear(matte);
                WarpRunRows(matte->height, a == 2 ? WarpReduceMatte2 : (a == 3 ? WarpReduceMatte3 : WarpReduceMatte4),
                            &rows);
            }
        }
        if (a > 1) {
            KXImage::Clear(dst);
            WarpReduceArgs box{dst, target.get(), 0, 0, 0, 0};
            // The box limits are inclusive and in target pixels, and integer division turns them
            // into destination pixels: with a = 4, columns 10 to 21 become 2 to 5. If no box is
            // found, the destination stays cleared.
            if (AlphaBoundsImage2(target.get(), &box.x0, &box.x1, &box.y0, &box.y1)) {
                box.x0 /= a;
                box.x1 /= a;
                box.y0 /= a;
                box.y1 /= a;
                WarpRunRows(box.y1 - box.y0 + 1, a == 2 ? WarpReduceBox2 : (a == 3 ? WarpReduceBox3 : WarpReduceBox4),
                            &box);
            }
        }
        return 1;
    }

    ClearImage2(colorAccum.get());
    ClearImage2(matteAccum.get());
    for (int pass = 0; pass < a * a; ++pass) {
        float rangeStart, rangeEnd;
        WarpPassOffsets(a, pass, &p.passOffsetX, &p.passOffsetY, &rangeStart, &rangeEnd);
        local.SetRange(rangeStart, rangeEnd);
        // The target shares the destination's memory, so this wipes the previous pass. Each pass
        // must therefore be added to the sum before the next one starts.
        ClearImage2(target.get());
        ClearImage2(counter.get());
        WarpBands(dst, &p, &local);
        WarpRows2Args colours{colorAccum.get(), target.get()};
        WarpRunRows(h, WarpAccumulatePass, &colours);
        if (matte) {
            BinarizeImage2(counter.get());
            WarpRows2Args coverage{matteAccum.get(), counter.get()};
            WarpRunRows(h, WarpAccumulateMatte, &coverage);
        }
    }
    // Turns the sum into a mean: with a = 3, nine passes are weighted 1/9 each.
    const float scale = 1.0f / (float)(a * a);
    ScaleImage2(colorAccum.get(), scale);
    WarpRowsArgs colours{dst, colorAccum.get()};
    // Until here the destination holds only the last pass; the mean now replaces it.
    WarpRunRows(h, WarpWriteSum, &colours);
    if (matte) {
        ScaleImage2(matteAccum.get(), scale);
        WarpRowsArgs coverage{matte, matteAccum.get()};
        WarpRunRows(matte->height, WarpWriteMatteSum, &coverage);
    }
    return 1;
}

int KXWarpForwardFiltered(KXImage* dst, KXImage* src, KXImage* field, int writeRule, int supersample, float amount,
                          int gridStep, int columnDir, int rowDir, int traversal, int sampling,
                          QNIdleAndProgressClass* progress, KXImage* matte, bool bigRender, int filterMode,
                          KXImage* mask)
{
    // Any mode besides these two samples the source directly, and the zero bias passed along is
    // then not used.
    const bool mip = filterMode == kFilterMipSharper || filterMode == kFilterMip;
    const float bias = filterMode == kFilterMipSharper ? -0.5f : 0.0f;
    return KXWarpForward(dst, src, field, writeRule, supersample, amount, gridStep, columnDir, rowDir, traversal,
                         sampling, progress, matte, bigRender, mip, bias, mask);
}
