#include "ofx/host/qnofxframe.h"

bool QNHostFrame::Fetch(OfxImageEffectHandle effect, const char* clipName, double time)
{
    Release();
    OfxImageClipHandle clip = QNClipHandle(effect, clipName);
    if (!clip) return false;
    OfxPropertySetHandle img = nullptr;
    if (gEffectHost->clipGetImage(clip, time, nullptr, &img) != kOfxStatOK || !img) return false;
    image = img;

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
    long long rowLength = (long long)width * channels * (depth == 0 ? 1 : depth == 1 ? 2 : 4);
    // rows shorter than a row of pixels would overlap: such a description is unusable
    bool rowsFit = rowBytes >= rowLength || -(long long)rowBytes >= rowLength;
    if (!ok || depth < 0 || channels == 0 || width <= 0 || height <= 0 || !rowsFit) {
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
