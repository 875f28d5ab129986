#include "engine/render_from_vectors.h"

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxrowbands.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/filter/flow_motion_blur.h"
#include "imagelib/pixel/kxblend.h"

namespace {
bool HasAnyHole(const KXImage* mask)
{
    const std::size_t bytes = mask->PixelBytesPerRow();
    for (int y = 0; y < mask->height; ++y) {
        const uint8_t* r = mask->Row(y);
        for (std::size_t i = 0; i < bytes; ++i)
            if (r[i] != 0) return true;  // any non-zero byte is a non-zero value (float -0 aside)
    }
    return false;
}
}  // namespace

int RenderFromVectors(QNImage* output, QNImage* source, QNImage* vectors, float amount, float maxDisplacement,
                      float scaleX, float scaleY, int bilinear, QNIdleAndProgressClass* progress)
{
    if (!output || !source || !vectors) return kKXErrInput;
    try {
        QNIdleAndProgressClass P(progress);
        KXImage* out = QNImage::ImageOf(output);
        KXImage* src = QNImage::ImageOf(source);
        KXImage* vec = QNImage::ImageOf(vectors);
        // The vector image is read as four channels: anything else is refused rather than
        // read past its pixels.
        if (!out || !src || !vec || out->channels != 4 || src->channels != 4 || vec->channels != 4 ||
            KXIncompatibleSizeType(out, src) || vec->pixelType < kKXPixelU8 || vec->pixelType > kKXPixelFloat)
            return kKXErrInput;

        KXImagePtr flow = KXNewWorkImage(vec->width, vec->height, 2, kKXPixelFloat);
        KXImagePtr mask = KXNewWorkImage(vec->width, vec->height, 1, vec->pixelType);

        // Band by band, polled between bands: on one processor these passes over the whole
        // frame (into memory often touched for the first time) keep an abort waiting otherwise.
        const std::size_t rowBytes = flow->PixelBytesPerRow();
        KXForEachRowBand(vec->height, rowBytes, &P, [&](int y, int rows) {
            const KXImage v = KXRowBand(vec, y, rows);
            KXImage m = KXRowBand(mask.get(), y, rows);
            KXRowBand(flow.get(), y, rows).DecodeVectorImage(&v, maxDisplacement);
            CopyCHannelIntoCHannel(&m, 0, &v, 3);
            m.Invert();
        });
        P.Idle();
        // Filling a field without holes changes nothing, so a vector image that is valid
        // everywhere (the common case) skips the fill.
        if (HasAnyHole(mask.get())) flow->FillHoles(mask.get(), progress);
        P.Idle();
        KXForEachRowBand(vec->height, rowBytes, &P,
                         [&](int y, int rows) { KXRowBand(flow.get(), y, rows).ScaleFlow(scaleX, scaleY); });
        P.Idle();

        const int bil = bilinear == 1 ? 1 : 0;
        if (amount >= 0.0f) {
            KXFlowMotionBlur(out, src, flow.get(), amount, bil, 1, &P, false);
        } else {
            KXFlowMotionBlur(out, src, flow.get(), 0.5f, bil, 1, &P, false);
            P.Idle();
            KXBlendMP(out, src, amount);
            P.Idle();
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
