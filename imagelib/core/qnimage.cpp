/*
 * Lets host code describe its pixel buffer through a QNImage handle, whose internal object holds
 * the geometry, pixel type and channel positions. Allocate must come first: until it succeeds the
 * setters and GetImage return 5, while the single getters fall back to fixed values. Depth and
 * row-order codes are translated on the way in and back on the way out, and ImageOf gives library
 * code the underlying image.
 */
#include "imagelib/core/qnimage.h"

// Depth codes and pixel types use the same numbers, so both conversions pass the value through.
int QNDepthToPixelType(int depth) { return depth; }
int QNPixelTypeToDepth(int pixelType) { return pixelType; }

int QNRowOrderToBottomUp(int rowOrder)
{
    // Row order 1 is top-down and 0 bottom-up, the reverse of the bottomUp flag; other values pass
    // unchanged both ways, so a round trip returns the input.
    if (rowOrder == 1) return 0;
    if (rowOrder == 0) return 1;
    return rowOrder;
}

int QNBottomUpToRowOrder(int bottomUp)
{
    if (bottomUp == 0) return 1;
    if (bottomUp == 1) return 0;
    return bottomUp;
}

QNImage::~QNImage()
{
    delete internal;
    internal = nullptr;
}

int QNImage::Allocate()
{
    // A second call would otherwise lose the first internal image.
    if (internal) return 0;
    try {
        // QN_NEW throws when memory runs out; the catch turns that into return value 1 and leaves
        // the handle empty, so Allocate can be called again.
        internal = QN_NEW QNImageInternal();
    } catch (...) {
        internal = nullptr;
        return 1;
    }
    return 0;
}

// Uses internal without a test, so each public setter checks it first. The flags set here are
// defaults, which SetImage4Channel overwrites afterwards.
int QNImage::SetImageN(int ch, void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth)
{
    internal->SetData(data, width, height, rowBytes, ch, QNDepthToPixelType(depth), QNRowOrderToBottomUp(rowOrder));
    internal->flagA = 0;
    internal->flagB = 1;
    return 0;
}

int QNImage::SetImage1Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth)
{
    if (!internal) return 5;
    SetImageN(1, data, width, height, rowBytes, rowOrder, depth);
    // With one channel, every colour position refers to component 0.
    internal->redPosition = internal->greenPosition = internal->bluePosition = internal->alphaPosition = 0;
    return 0;
}

int QNImage::SetImage2Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth)
{
    if (!internal) return 5;
    SetImageN(2, data, width, height, rowBytes, rowOrder, depth);
    internal->redPosition = 0;
    internal->greenPosition = 1;
    return 0;
}

int QNImage::SetImage3Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth)
{
    if (!internal) return 5;
    SetImageN(3, data, width, height, rowBytes, rowOrder, depth);
    internal->redPosition = 0;
    internal->greenPosition = 1;
    internal->bluePosition = 2;
    return 0;
}

int QNImage::SetImage4Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth,
                              int flagA, int flagB, int red, int green, int blue, int alpha)
{
    if (!internal) return 5;
    SetImageN(4, data, width, height, rowBytes, rowOrder, depth);
    // Only 1 counts as set: a flag of 2 is stored as 0.
    internal->flagA = (flagA == 1);
    internal->flagB = (flagB == 1);
    internal->redPosition = red;
    internal->greenPosition = green;
    internal->bluePosition = blue;
    internal->alphaPosition = alpha;
    return 0;
}

int QNImage::SetImageRGBA(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth)
{
    return SetImage4Channel(data, width, height, rowBytes, rowOrder, depth, 1, 1, 0, 1, 2, 3);
}

int QNImage::Width() const { return internal ? internal->width : 0; }
int QNImage::Height() const { return internal ? internal->height : 0; }
int QNImage::Channels() const { return internal ? internal->channels : 0; }
ptrdiff_t QNImage::RowBytes() const { return internal ? internal->rowBytes : 0; }
void* QNImage::Data() const { return internal ? internal->data : nullptr; }
int QNImage::RedPosition() const { return internal ? internal->redPosition : 0; }
int QNImage::GreenPosition() const { return internal ? internal->greenPosition : 0; }
int QNImage::BluePosition() const { return internal ? internal->bluePosition : 0; }
int QNImage::AlphaPosition() const { return internal ? internal->alphaPosition : 0; }
int QNImage::Depth() const { return internal ? QNPixelTypeToDepth(internal->pixelType) : 0; }
// Without an internal image the answer is 1, the row order of a top-down image.
int QNImage::RowOrder() const { return internal ? QNBottomUpToRowOrder(internal->bottomUp) : 1; }

int QNImage::GetImage(void** data, int* width, int* height, ptrdiff_t* rowBytes, int* rowOrder, int* depth,
                      int* channels, int* red, int* green, int* blue, int* alpha) const
{
    if (!internal) return 5;
    *data = internal->data;
    *width = internal->width;
    *height = internal->height;
    *rowBytes = internal->rowBytes;
    *rowOrder = QNBottomUpToRowOrder(internal->bottomUp);
    *depth = QNPixelTypeToDepth(internal->pixelType);
    *channels = internal->channels;
    *red = internal->redPosition;
    *green = internal->greenPosition;
    *blue = internal->bluePosition;
    *alpha = internal->alphaPosition;
    return 0;
}

KXImage* QNImage::ImageOf(QNImage* handle)
{
    // The null tests come first because Width() and Height() are called through handle; the handle
    // keeps ownership of the image returned.
    if (!handle || !handle->internal || handle->Width() == 0 || handle->Height() == 0) return nullptr;
    return handle->internal;
}
