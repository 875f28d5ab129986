#include "ofx/host/qnofxframe.h"

#include <cstdint>

#include "imagelib/core/kxrowbands.h"

bool QNHostFrame::Fetch(OfxImageEffectHandle effect, const char* clipName, double time)
{
    Release();
    hostHadImage = false;
    OfxImageClipHandle clip = QNClipHandle(effect, clipName);
    if (!clip) return false;
    OfxPropertySetHandle img = nullptr;
    if (gEffectHost->clipGetImage(clip, time, nullptr, &img) != kOfxStatOK || !img) return false;
    image = img;
    hostHadImage = true;

    const char* depthName = QNGetString(img, kOfxImageEffectPropPixelDepth, 0);
    const char* comps = QNGetString(img, kOfxImageEffectPropComponents, 0);
    void* data = nullptr;
    int rowBytes = QNGetInt(img, kOfxImagePropRowBytes, 0, 0);
    bool ok = gPropHost->propGetPointer(img, kOfxImagePropData, 0, &data) == kOfxStatOK && data &&
              QNGetInts(img, kOfxImagePropBounds, 4, &bounds.x1);
    depth = QNStringIs(depthName, kOfxBitDepthByte) ? 0 : QNStringIs(depthName, kOfxBitDepthShort) ? 1
            : QNStringIs(depthName, kOfxBitDepthFloat) ? 2 : -1;
    channels = QNStringIs(comps, kOfxImageComponentRGBA) ? 4 : QNStringIs(comps, kOfxImageComponentAlpha) ? 1 : 0;
    unpremultiplied = QNStringIs(QNGetString(img, kOfxImageEffectPropPreMultiplication, 0), kOfxImageUnPreMultiplied);
    int width = bounds.x2 - bounds.x1, height = bounds.y2 - bounds.y1;
    const int componentBytes = depth == 0 ? 1 : depth == 1 ? 2 : 4;
    long long rowLength = (long long)width * channels * componentBytes;
    // rows shorter than a row of pixels would overlap: such a description is unusable
    bool rowsFit = rowBytes >= rowLength || -(long long)rowBytes >= rowLength;
    // 16-bit and float components are read and written in place as such: every row must start
    // on a component boundary, or nothing of the frame can be touched safely
    bool aligned = rowBytes % componentBytes == 0 && (uintptr_t)data % (uintptr_t)componentBytes == 0;
    if (!ok || depth < 0 || channels == 0 || width <= 0 || height <= 0 || !rowsFit || !aligned) {
        Release();
        return false;
    }
    if (handle.Allocate() != 0) {
        Release();
        throw kKXErrMemory;
    }
    // host frames are wrapped with row order 1: logical row 0 at the data pointer, rows at rowBytes steps
    if (channels == 4)
        handle.SetImageRGBA(data, width, height, rowBytes, 1, depth);
    else
        handle.SetImage1Channel(data, width, height, rowBytes, 1, depth);
    return true;
}

void QNHostFrame::Release()
{
    delete handle.internal;
    handle.internal = nullptr;
    if (image) gEffectHost->clipReleaseImage(image);
    image = nullptr;
}

KXImagePtr QNHostFrame::PremultipliedCopy(QNIdleAndProgressClass* progress)
{
    KXImage* src = QNImage::ImageOf(&handle);
    if (!src || src->channels != 4) throw kKXErrInput;
    KXImagePtr copy = KXNewWorkImage(src->width, src->height, 4, src->pixelType);
    // In bands: the copy fills memory touched for the first time, which alone can take tens of
    // milliseconds for a large frame.
    KXForEachRowBand(src->height, copy->PixelBytesPerRow(), progress, [&](int y, int rows) {
        KXImage::CopyRegion(copy.get(), 0, y, src, 0, y, src->width, rows);
        KXRowBand(copy.get(), y, rows).Premultiply();
    });
    if (progress) progress->Idle();
    return copy;
}

void QNHostFrame::Unpremultiply(QNIdleAndProgressClass* progress)
{
    KXImage* img = QNImage::ImageOf(&handle);
    if (!img || img->channels != 4) return;
    KXForEachRowBand(img->height, img->PixelBytesPerRow(), progress,
                     [&](int y, int rows) { KXRowBand(img, y, rows).Unpremultiply(); });
}
