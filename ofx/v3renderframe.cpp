/*
 * Runs one engine pass over wrapped host images and, separately, computes optical flow between two
 * images. renderFrame copies its settings into a local engine and refuses unusable images with an
 * error code, but answers frames of the wrong size with a flat colour and the success code.
 * Converted frames and their wrappers are locals that must outlive the pass, because the engine
 * receives pointers to the wrappers. Both entry points turn a thrown KXErr into their return code,
 * and other exception types pass through to the caller.
 */
#include "ofx/v3renderframe.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "imagelib/core/kxworkimage.h"
#include "engine/vorlane3.h"
#include "imagelib/core/kxcopy.h"
#include "imagelib/flow/optical_flow.h"

void fillErrorColor(KXImage* image)
{
    if (!image || !image->data) return;
    // Sixteen bytes hold the largest case, four 4-byte floats; the 8-bit case fills the first four
    // and the 16-bit case the first eight.
    unsigned char pixel[16];
    std::memset(pixel, 0, sizeof pixel);
    switch (image->pixelType) {
    case kKXPixelU8: {
        const uint8_t v[4] = {255, 0, 0, 128};
        std::memcpy(pixel, v, sizeof v);
        break;
    }
    // Full scale in this 16-bit type is 32768, not 65535, so 16384 is the same half alpha that the
    // float case writes as 0.5.
    case kKXPixelU16: {
        const uint16_t v[4] = {32768, 0, 0, 16384};
        std::memcpy(pixel, v, sizeof v);
        break;
    }
    case kKXPixelFloat: {
        const float v[4] = {1.0f, 0.0f, 0.0f, 0.5f};
        std::memcpy(pixel, v, sizeof v);
        break;
    }
    // A pixel type without a case leaves the image untouched.
    default: return;
    }
    if (image->channels != 4) return;  // the fill is one RGBA pixel value
    image->FillPixel(pixel);
}

namespace {

// A frame brought to the Source's pixel type when it differs (values rescaled to the new white
// point), or the frame itself.
KXImage* ToSourceType(const KXImage* source, KXImage* frame, int channels, KXImagePtr& holder)
{
    // The holder stays empty here, and renderFrame tests it to learn whether a conversion took
    // place.
    if (frame->pixelType == source->pixelType) return frame;
    // The new image takes the Source's size, and the callers have already checked that the frame
    // has that size, so the copy covers it completely.
    holder = KXNewWorkImage(source->width, source->height, channels, source->pixelType);
    KXImage::CopyRegionScaled(holder.get(), 0, 0, frame, 0, 0, frame->width, frame->height);
    return holder.get();
}

// Describes an image to the engine through a handle. A failed allocation is thrown so that
// renderFrame's catch can return it as a code.
void Rewrap(QNImage& handle, KXImage* img, int depth)
{
    if (handle.Allocate() != 0) throw kKXErrMemory;
    const int rowOrder = img->bottomUp ? 0 : 1;
    // Tracks were checked for four channels and mattes for one, so the other branch only ever sees
    // mattes.
    if (img->channels == 4)
        handle.SetImage4Channel(img->data, img->width, img->height, img->rowBytes, rowOrder, depth, 1, 1, 0, 1, 2, 3);
    else
        handle.SetImage1Channel(img->data, img->width, img->height, img->rowBytes, rowOrder, depth);
}

}  // namespace

// A result of 0 covers both a successful pass and the error colour for mismatched frames; the
// caller cannot tell them apart by the code.
int renderFrame(QNImage* output, QNImage* source, QNImage* currentTrack, QNImage* neighbourTrack,
                float backgroundAmount, float backgroundSensitivity, int quality, QNIdleAndProgressClass* progress,
                int bgCount, float* bgX0, float* bgY0, float* bgX1, float* bgY1, int backgroundUseFlow,
                QNImage* currentMatte, QNImage* neighbourMatte, float foregroundAmount, float foregroundSensitivity,
                float foregroundMatteShrink, int fgCount, float* fgX0, float* fgY0, float* fgX1, float* fgY1,
                int foregroundUseFlow, int display)
{
    Vorlane3EasyNoLayers engine;
    engine.source = source;
    engine.backgroundAmount = backgroundAmount;
    engine.backgroundSensitivity = backgroundSensitivity;
    engine.backgroundUseFlow = backgroundUseFlow;
    engine.backgroundSet = {bgCount, bgX0, bgY0, bgX1, bgY1};
    engine.foregroundAmount = foregroundAmount;
    engine.foregroundSensitivity = foregroundSensitivity;
    engine.foregroundUseFlow = foregroundUseFlow;
    engine.foregroundSet = {fgCount, fgX0, fgY0, fgX1, fgY1};
    engine.foregroundMatteShrink = foregroundMatteShrink;
    engine.display = display;

    KXImage* out = QNImage::ImageOf(output);
    KXImage* src = QNImage::ImageOf(source);
    KXImage* cur = QNImage::ImageOf(currentTrack);
    KXImage* nb = QNImage::ImageOf(neighbourTrack);
    KXImage* mc = nullptr;
    KXImage* mn = nullptr;
    // A current matte requires a neighbour matte, while a neighbour matte given alone is ignored
    // because mc stays null.
    if (currentMatte) {
        if (!neighbourMatte) return kKXErrInput;
        mc = QNImage::ImageOf(currentMatte);
        mn = QNImage::ImageOf(neighbourMatte);
    }
    if (!src || !cur || !nb || src->channels != 4 || cur->channels != 4 || nb->channels != 4) return kKXErrInput;
    if (mc && (!mn || mc->channels != 1 || mn->channels != 1)) return kKXErrInput;
    // The engine writes the Output with the Source's size and layout: anything else is refused.
    if (!out || out->channels != 4) return kKXErrInput;

    // Slots 0 and 1 serve the current and neighbour tracks, 2 and 3 their mattes. Both arrays
    // stand outside the try so that they live until the pass has returned.
    KXImagePtr converted[4];
    QNImage wraps[4];
    int result = 0;
    try {
        QNIdleAndProgressClass child(progress);
        child.Idle();
        if (engine.CreateInternal() != 0) return kKXErrMemory;
        auto sameSize = [&](const KXImage* a) { return a->width == src->width && a->height == src->height; };
        // The Output is never converted, so its pixel type must equal the Source's; tracks may
        // differ in type but not in size.
        if (!sameSize(cur) || !sameSize(nb) || !sameSize(out) || out->pixelType != src->pixelType) {
            fillErrorColor(out);
            return 0;
        }
        // a conversion is a pass over a whole frame: the host may ask to stop after each
        cur = ToSourceType(src, cur, 4, converted[0]);
        if (converted[0]) child.Idle();
        nb = ToSourceType(src, nb, 4, converted[1]);
        if (converted[1]) child.Idle();
        if (mc) {
            if (!sameSize(mc) || !sameSize(mn)) {
                fillErrorColor(out);
                return 0;
            }
            mc = ToSourceType(src, mc, 1, converted[2]);
            if (converted[2]) child.Idle();
            mn = ToSourceType(src, mn, 1, converted[3]);
            if (converted[3]) child.Idle();
        }
        // After the conversions every input shares the Source's type, so one depth describes them
        // all.
        const int depth = src->pixelType;
        Rewrap(wraps[0], cur, depth);
        Rewrap(wraps[1], nb, depth);
        engine.currentTrack = &wraps[0];
        engine.neighbourTrack = &wraps[1];
        if (mc) {
            Rewrap(wraps[2], mc, depth);
            Rewrap(wraps[3], mn, depth);
            engine.currentMatte = &wraps[2];
            engine.neighbourMatte = &wraps[3];
        }
        // With mattes the engine works on two layers, without them on one; the matte argument of
        // Process follows the same test.
        engine.layerCount = mc ? 2 : 1;
        result = engine.Process(1, output, quality, 0, 1, mc ? 1 : 0, &child);
    } catch (KXErr e) {
        result = e;
    }
    return result;
}

int flowFromImages(QNImage* first, QNImage* second, QNImage* target, float range, bool flag, float blur)
{
    KXImage* a = QNImage::ImageOf(first);
    KXImage* b = QNImage::ImageOf(second);
    KXImage* t = QNImage::ImageOf(target);
    if (!a || !b || !t) return kKXErrInput;
    try {
        // The blur works on the caller's own images, not on copies, so first and second stay
        // blurred afterwards. Amounts up to 0.01 skip it.
        if (blur > 0.01f) {
            a->BlurGaussian(blur, 0);
            b->BlurGaussian(blur, 0);
        }
        KXOpticalFlowUChar* est = QN_NEW KXOpticalFlowUChar(a->width, a->height, 0, 0, 0, 12);
        est->SetRange(range);
        try {
            est->CalculateFlow(nullptr, a, b, 0, 1, 0, nullptr, flag);
            // The flow belongs to the estimator, so it is copied to the target before the
            // estimator is deleted.
            KXCopyImage(t, est->flowPyr[0]);
        } catch (...) {
            delete est;
            throw;
        }
        delete est;
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
