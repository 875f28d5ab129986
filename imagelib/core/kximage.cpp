/*
 * Sets up images over new or borrowed memory, releases owned pixels and tests whether two images
 * fit together. The allocating and wrapping constructors store the basic fields and let Init
 * derive strides, limits and the component reader, so Init must run again whenever those fields
 * change, as SetData does. ownsBuffer alone marks memory that the destructor and SetData may free.
 * The public pair tests accept null pointers.
 */
#include "imagelib/core/kximage.h"

KXImage::KXImage() {}

KXImage::KXImage(int throwMode, int w, int h, int ch, int type, int bu)
    : channels(ch), width(w), height(h), pixelType(type), bottomUp(bu)
{
    Init(true, throwMode);
}

KXImage::KXImage(int w, int h, int ch, int type, int bu) : KXImage(1, w, h, ch, type, bu) {}

// Assumes rows without padding. The cast to ptrdiff_t comes first so that the product is not
// computed in int.
KXImage::KXImage(int throwMode, void* d, int w, int h, int ch, int type, int bu)
    : KXImage(throwMode, d, w, h, (ptrdiff_t)w * ch * KXBytesPerComponent(type), ch, type, bu)
{
}

KXImage::KXImage(void* d, int w, int h, int ch, int type, int bu) : KXImage(1, d, w, h, ch, type, bu) {}

KXImage::KXImage(int throwMode, void* d, int w, int h, ptrdiff_t rb, int ch, int type, int bu)
    : channels(ch), width(w), height(h), pixelType(type), bottomUp(bu), rowBytes(rb),
      data(static_cast<uint8_t*>(d))
{
    // Null data gives a 0 x 0 image and skips Init, so strides and reader keep their defaults
    // while the channels and pixel type passed in remain.
    if (d) {
        Init(false, throwMode);
    } else {
        width = 0;
        height = 0;
    }
}

KXImage::KXImage(void* d, int w, int h, ptrdiff_t rb, int ch, int type, int bu) : KXImage(1, d, w, h, rb, ch, type, bu)
{
}

// The name is ignored and data stays null, which is the condition ReadFlow tests.
KXImage::KXImage(const char*, int bu) : bottomUp(bu) {}

KXImage::~KXImage()
{
    if (ownsBuffer && data) FreeMemory(data);
}

// With allocate set, data is overwritten without being freed, so the image must not own a buffer
// at that point. Without it, data and rowBytes must already be set.
void KXImage::Init(bool allocate, int throwMode)
{
    reserved = 0;
    bytesPerComponent = KXBytesPerComponent(pixelType);
    bytesPerPixel = bytesPerComponent * channels;
    alphaState = kKXAlphaUndetermined;
    error = 0;
    if (allocate) {
        rowBytes = (ptrdiff_t)bytesPerPixel * width;
        ownsBuffer = 0;
        data = nullptr;
        // For example, a 100 x 50 float image with 2 channels has 8 bytes per pixel, 800 per row
        // and 40000 in all.
        std::size_t bytes = (width > 0 && height > 0 && bytesPerPixel > 0)
                                ? (std::size_t)rowBytes * (std::size_t)height
                                : 1;  // a degenerate image still gets a (tiny) block of its own
        try {
            data = static_cast<uint8_t*>(AllocMemory(bytes));
            ownsBuffer = 1;
        } catch (KXErr e) {
            data = nullptr;
            ownsBuffer = 0;
            error = e;
            // Only throw mode 1 passes the exception on. Otherwise the caller must check error,
            // and the fields set below, reader included, are not updated.
            if (throwMode == 1) throw;
            return;
        }
    } else {
        ownsBuffer = 0;
    }
    lastRow = height - 1;
    lastColumn = width - 1;
    // Adding rowStep to the address of logical row y gives row y + 1 in either row order; with
    // 800-byte rows, a bottom-up image steps by -800.
    rowStep = bottomUp ? -rowBytes : rowBytes;
    // Other pixel types leave maxValue unchanged, which is 0 in a new image.
    if (pixelType == kKXPixelU8)
        maxValue = 255.0f;
    else if (pixelType == kKXPixelU16)
        maxValue = 65535.0f;
    else if (pixelType == kKXPixelFloat)
        maxValue = 1.0f;
    reader = KXReaderForType(pixelType);
}

void KXImage::SetData(void* d, int w, int h, ptrdiff_t rb, int ch, int type, int bu)
{
    // An image that owned its pixels gives them back before it wraps someone else's.
    if (ownsBuffer && data && data != d) FreeMemory(data);
    // Ownership ends even when d is the image's own buffer, which is then kept, and freeing it
    // becomes the caller's task.
    ownsBuffer = 0;
    data = static_cast<uint8_t*>(d);
    width = w;
    height = h;
    rowBytes = rb;
    channels = ch;
    pixelType = type;
    bottomUp = bu;
    Init(false, 1);
}

// Images without pixels count as incompatible even when their sizes agree.
bool KXIncompatibleSize(const KXImage* a, const KXImage* b)
{
    return !a || !b || a->width != b->width || a->height != b->height || !a->data || !b->data;
}

bool KXIncompatibleSizeFormat(const KXImage* a, const KXImage* b)
{
    return KXIncompatibleSize(a, b) || a->pixelType != b->pixelType || a->channels != b->channels ||
           a->bytesPerComponent != b->bytesPerComponent;
}

namespace
{

// Two existing images that differ in width, height, channel count or bytes per component.
bool DifferSizeChannelsDepth(const KXImage* a, const KXImage* b)
{
    // Dereferences both pointers, so callers test for null first.
    return a->width != b->width || a->height != b->height || a->channels != b->channels ||
           a->bytesPerComponent != b->bytesPerComponent;
}

}  // namespace

bool KXIncompatibleSizeChannelsDepth(const KXImage* a, const KXImage* b)
{
    return !a || !b || !a->data || !b->data || DifferSizeChannelsDepth(a, b);
}

// Two equally shaped images without pixels pass here, although KXIncompatibleSizeChannelsDepth
// also returns true for them.
bool KXCompatibleSizeChannelsDepth(const KXImage* a, const KXImage* b)
{
    return a && b && !DifferSizeChannelsDepth(a, b);
}

// Channel counts may differ: 3-channel and 4-channel byte images of equal size are accepted.
bool KXIncompatibleSizeType(const KXImage* a, const KXImage* b)
{
    return KXIncompatibleSize(a, b) || a->pixelType != b->pixelType;
}

bool KXIncompatibleSizeChannels(const KXImage* a, const KXImage* b)
{
    return KXIncompatibleSize(a, b) || a->channels != b->channels;
}

// Width and height are not compared, so images of different sizes can share a format.
bool KXIncompatiblePixelFormat(const KXImage* a, const KXImage* b)
{
    if (!a || !b) return true;
    return !(a->pixelType == b->pixelType && a->channels == b->channels &&
             a->bytesPerComponent == b->bytesPerComponent && a->data && b->data && a->maxValue == b->maxValue);
}
