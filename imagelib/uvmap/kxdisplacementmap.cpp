// The displacement-map warp's entry: the checks, the two warp modes (forward warp or nearest
// splat, then the optional hole fill) and the diagnostic view.
#include "imagelib/uvmap/kxdisplacementmap.h"

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxpremultiply.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/forward/kxwarpforward.h"

namespace
{

bool FourChannels(const KXImage* image) { return image && image->channels == 4; }

// Every pass reads the three images as 4-channel ones, the map as one of the working types.
bool Usable(const KXImage* dst, const KXImage* src, const KXImage* map)
{
    if (!FourChannels(dst) || !FourChannels(src) || !FourChannels(map)) return false;
    const int t = map->pixelType;
    if (t != kKXPixelU8 && t != kKXPixelU16 && t != kKXPixelFloat) return false;
    return src->width == map->width && src->height == map->height && src->pixelType == dst->pixelType;
}

// Runs a band worker over `rows` rows in `bands` bands (all the thread layer grants when
// negative); a quiet stop in a band counts as done, any other failure is thrown again.
void RunBands(int rows, QNMP_Worker worker, void* record, int bands = -1)
{
    QNMP_ParallelRows(
        rows,
        [&](int chunk, bool onCallingThread, int first, int last) {
            worker(chunk, onCallingThread, first, last, record);
        },
        bands);
}

// Channels 0 and 1 of the map, the tears and the valid pixels into a 4-channel image of the
// map's size, rescaled to its white point and premultiplied.
void DiagnosticChannels(KXImage* out, const KXImage* map, const KXImage* tears, const KXImage* valid)
{
    CopyCHannelIntoCHannelScaled(out, 0, map, 0);
    CopyCHannelIntoCHannelScaled(out, 1, map, 1);
    CopyCHannelIntoCHannelScaled(out, 2, tears, 0);
    CopyCHannelIntoCHannelScaled(out, 3, valid, 0);
    out->PremultiplyAlpha();
}

void DiagnosticView(KXImage* dst, const KXImage* map, float tearThreshold, float alphaThreshold,
                    QNIdleAndProgressClass& progress)
{
    KXImagePtr tears = KXNewWorkImage(map->width, map->height, 1, kKXPixelU8);
    KXImagePtr valid = KXNewWorkImage(map->width, map->height, 1, kKXPixelU8);
    KXImage::Clear(tears.get());
    progress.Idle();
    DisplacementMapDetectTears(tears.get(), map, tearThreshold, 255);
    progress.Idle();
    DisplacementMapValidMask(valid.get(), map, alphaThreshold);
    progress.Idle();
    if (dst->width == map->width && dst->height == map->height) {
        KXImage::Clear(dst);
        DiagnosticChannels(dst, map, tears.get(), valid.get());
    } else {
        KXImagePtr view = KXNewWorkImage(map->width, map->height, 4, dst->pixelType);
        DiagnosticChannels(view.get(), map, tears.get(), valid.get());
        dst->ResampleFrom(view.get());
    }
}

// The two warp modes; false when the forward warp refuses the images.
bool Warp(KXImage* dst, KXImage* src, KXImage* map, bool nearestSplat, int32_t supersampling, bool largeRender,
          float tearThreshold, bool fillHoles, float alphaThreshold, QNIdleAndProgressClass& progress)
{
    KXImagePtr field = KXNewWorkImage(src->width, src->height, 2, kKXPixelFloat);
    KXImagePtr valid = KXNewWorkImage(map->width, map->height, 1, kKXPixelU8);
    KXImagePtr coverage = KXNewWorkImage(dst->width, dst->height, 1, kKXPixelU8);
    DisplacementMapValidMask(valid.get(), map, alphaThreshold);
    progress.Idle();
    DisplacementMapDetectTears(valid.get(), map, tearThreshold, 0);
    progress.Idle();
    // Pixels the field pass skips keep no motion: the forward warp reads every vector.
    KXImage::Clear(field.get());
    DisplacementMapFieldArgs fieldArgs{field.get(), map, src, dst};
    RunBands(map->height, DisplacementMapToField, &fieldArgs);
    progress.Idle();
    if (!nearestSplat) {
        if (!KXWarpForward(dst, src, field.get(), 1, supersampling, 1.0f, 1, 1, 1, 1, 1, &progress, coverage.get(),
                           largeRender, false, 0.0f, valid.get()))
            return false;
    } else {
        KXImage::Clear(dst);
        KXImage::Clear(coverage.get());
        // One band: where several source pixels land on one destination pixel, the last one in
        // raster order stays, whatever the number of processors.
        DisplacementMapSplatArgs splatArgs{dst, src, field.get(), coverage.get(), valid.get()};
        RunBands(src->height, DisplacementMapSplatNearest, &splatArgs, 1);
    }
    if (fillHoles) {
        // Non-zero exactly where the coverage stayed below 255.
        coverage->Invert();
        progress.Idle();
        KXUnpremultiply(dst);
        dst->FillHoles(coverage.get(), &progress);
        dst->PremultiplyAlpha();
    }
    return true;
}

}  // namespace

int KXWarpByDisplacementMap(KXImage* dst, KXImage* src, KXImage* displacementMap, unsigned char nearestSplat,
                            int32_t supersampling, unsigned char largeRender, unsigned char diagnosticView,
                            float tearThreshold, unsigned char fillHoles, float alphaThreshold,
                            QNIdleAndProgressClass* progress)
{
    QNIdleAndProgressClass local(progress);
    if (!Usable(dst, src, displacementMap)) return kKXErrInput;
    try {
        if (diagnosticView) {
            DiagnosticView(dst, displacementMap, tearThreshold, alphaThreshold, local);
            return 0;
        }
        if (!Warp(dst, src, displacementMap, nearestSplat != 0, supersampling, largeRender != 0, tearThreshold,
                  fillHoles != 0, alphaThreshold, local))
            return kKXErrInput;
        return 0;
    } catch (KXErr e) {
        // A quiet stop is 0 as well.
        return e;
    }
}
