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

    // Channel order of a wrapped 4-channel frame: moved to R, G, B, A in place and back
    // (defined with the channel operations, kxchannel.cpp).
    static int NormalizeChannelOrder(QNImage* handle);
    static int RestoreChannelOrder(QNImage* handle);

    // Handle-level operations of the host glue (defined with it). Each takes the handle's image
    // only when the handle has one of non-zero width and height.
    static int Fill(QNImage* handle, float r, float g, float b, float a);
    static void* PixelAddress(QNImage* handle, int x, int y);
    static int ScaleShortClamped(QNImage* handle, float factor, float limit);
    static int ScaleShort(QNImage* handle, float factor);
    static int Premultiply(QNImage* handle, int mode);
    static int CopyFrom(QNImage* target, QNImage* source);
    static int ExtractChannel(QNImage* target, int targetChannel, QNImage* source, int sourceChannel);
    static int CompositeOver(QNImage* target, QNImage* source, bool clearFirst);
    static int Blend(QNImage* target, QNImage* other, float amount);
    static int HasTransparency(QNImage* handle);
    static int Dump(QNImage* handle, bool print);
    static int CombineLayerWithMatte(int mode, int layerIndex, int layerCount, QNImage* target, QNImage* first,
                                     QNImage* second, QNImage* matte0, QNImage* matte1, QNImage* matte2);
    // The image of a handle, or null when it has none (no internal image, or zero width or height).
    static KXImage* ImageOf(QNImage* handle);

    QNImageInternal* internal = nullptr;

private:
    int SetImageN(int channels, void* data, int width, int height, ptrdiff_t rowBytes, int rowOrder, int depth);
};
