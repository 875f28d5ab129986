#pragma once
// Handle through which the host glue gives host frames to the library: wraps the host's pixels
// without copying, in the host's terms (depth code, row order).
#include <cstddef>

#include "imagelib/core/kximage.h"

int QNDepthToPixelType(int depth);
int QNPixelTypeToDepth(int pixelType);
int QNRowOrderToBottomUp(int rowOrder);
int QNBottomUpToRowOrder(int bottomUp);

class QNImageInternal : public KXImage {
public:
    QNImageInternal() : KXImage() {}
    ~QNImageInternal() override {}

    int flagA = 0;
    int flagB = 0;
    int redPosition = 0;
    int greenPosition = 0;
    int bluePosition = 0;
    int alphaPosition = 0;
};

class QNImage : public QNMem {
public:
    QNImage() {}
    virtual ~QNImage();
    QNImage(const QNImage&) = delete;
    QNImage& operator=(const QNImage&) = delete;

    int Allocate();
    int SetImage1Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);
    int SetImage2Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);
    int SetImage3Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);
    int SetImage4Channel(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth, int flagA,
                         int flagB, int red, int green, int blue, int alpha);
    int SetImageRGBA(void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);

    int Width() const;
    int Height() const;
    int Channels() const;
    ptrdiff_t RowBytes() const;
    void* Data() const;
    int RedPosition() const;
    int GreenPosition() const;
    int BluePosition() const;
    int AlphaPosition() const;
    int Depth() const;
    int RowOrder() const;
    int GetImage(void** data, int* width, int* height, ptrdiff_t* rowBytes, int* rowOrder, int* depth, int* channels,
                 int* red, int* green, int* blue, int* alpha) const;

    QNImageInternal* internal = nullptr;

private:
    int SetImageN(int channels, void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);
};
