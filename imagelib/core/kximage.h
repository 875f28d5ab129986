#pragma once
// The image of the whole library: a rectangle of interleaved pixels of one pixel type, owning
// its buffer or wrapping memory that belongs to someone else.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/kxerr.h"
#include "imagelib/core/qnmem.h"

enum KXPixelType : int {
    kKXPixelU8 = 0,
    kKXPixelU16 = 1,
    kKXPixelFloat = 2,
    kKXPixelS8 = 3,
    kKXPixelS16 = 4,
    kKXPixelS16Fixed = 5,   // signed 16-bit read as value / 65536
    kKXPixelU16Fixed = 6,   // unsigned 16-bit read as value / 65536
    kKXPixelDouble = 7,
    kKXPixelS32 = 8,
};

enum KXAlphaState : int {
    kKXAlphaOpaque = 0,
    kKXAlphaStraight = 1,
    kKXAlphaPremultiplied = 2,
    kKXAlphaUndetermined = 3,
};

// Converts one stored component into a float.
typedef float (*KXComponentReader)(const void* component);
// Stores a float into one component with the pixel type's cast rule.
typedef void (*KXComponentWriter)(void* component, float value);

int KXBytesPerComponent(int pixelType);
KXComponentReader KXReaderForType(int pixelType);
KXComponentWriter KXWriterForType(int pixelType);

class KXImage : public QNMem {
public:
    // allocate, with and without throw mode
    KXImage(int throwMode, int width, int height, int channels, int pixelType, int bottomUp);
    KXImage(int width, int height, int channels, int pixelType, int bottomUp);
    // wrap, with and without throw mode
    KXImage(int throwMode, void* data, int width, int height, int channels, int pixelType, int bottomUp);
    KXImage(void* data, int width, int height, int channels, int pixelType, int bottomUp);
    // wrap with row bytes, with and without throw mode
    KXImage(int throwMode, void* data, int width, int height, ptrdiff_t rowBytes, int channels, int pixelType,
            int bottomUp);
    KXImage(void* data, int width, int height, ptrdiff_t rowBytes, int channels, int pixelType, int bottomUp);
    // from a file name: an empty image; the file is not read
    KXImage(const char* fileName, int bottomUp);
    virtual ~KXImage();

    KXImage(const KXImage&) = delete;
    KXImage& operator=(const KXImage&) = delete;

    void Init(bool allocate, int throwMode);
    void SetData(void* data, int width, int height, ptrdiff_t rowBytes, int channels, int pixelType, int bottomUp);

    // Logical row y, honouring the bottom-up flag.
    uint8_t* Row(int y) const
    {
        return data + (bottomUp ? (ptrdiff_t)(height - 1 - y) : (ptrdiff_t)y) * rowBytes;
    }
    template <class T>
    T* RowAs(int y) const
    {
        return reinterpret_cast<T*>(Row(y));
    }
    uint8_t* PixelAddress(int x, int y) const { return Row(y) + (ptrdiff_t)x * bytesPerPixel; }
    bool IsEmpty() const { return data == nullptr; }
    // Bytes of one row that hold pixels (row bytes may be larger, or negative).
    std::size_t PixelBytesPerRow() const { return (std::size_t)width * (std::size_t)bytesPerPixel; }

    // Operations of the image type are declared by area in the fragments below.
#include "imagelib/core/kximage_core_members.h"
#include "imagelib/filter/kximage_filter_members.h"
#include "imagelib/pixel/kximage_pixel_members.h"
#include "imagelib/flow/kximage_flow_members.h"
#include "imagelib/warp/kximage_warp_members.h"
#include "imagelib/raster/kximage_raster_members.h"
#include "imagelib/forward/kximage_forward_members.h"
#include "imagelib/mesh/kximage_mesh_members.h"
#include "imagelib/uvmap/kximage_uvmap_members.h"
#include "imagelib/smooth/kximage_smooth_members.h"
#include "imagelib/smear/kximage_smear_members.h"
#include "imagelib/fields/kximage_fields_members.h"
#include "imagelib/dissolve/kximage_dissolve_members.h"
#include "imagelib/projective/kximage_projective_members.h"
#include "imagelib/shading/kximage_shading_members.h"
#include "imagelib/retime/kximage_retime_members.h"

    // Fields, in their documented order.
    int channels = 0;
    int width = 0;
    int height = 0;
    int error = 0;
    int pixelType = 0;
    int bottomUp = 0;
    int bytesPerComponent = 0;
    int bytesPerPixel = 0;
    ptrdiff_t rowBytes = 0;
    int ownsBuffer = 0;
    uint8_t* data = nullptr;
    float maxValue = 0.0f;
    int alphaState = kKXAlphaUndetermined;
    int reserved = 0;
    int lastRow = -1;
    int lastColumn = -1;
    ptrdiff_t rowStep = 0;
    KXComponentReader reader = nullptr;

protected:
    // An empty wrapping image (no buffer, width and height 0), for handles that re-point it later.
    KXImage();
};

// Compatibility tests: true when the pair is NOT usable together.
bool KXIncompatibleSize(const KXImage* a, const KXImage* b);
bool KXIncompatibleSizeFormat(const KXImage* a, const KXImage* b);
bool KXIncompatibleSizeChannelsDepth(const KXImage* a, const KXImage* b);
bool KXIncompatibleSizeType(const KXImage* a, const KXImage* b);
bool KXIncompatibleSizeChannels(const KXImage* a, const KXImage* b);
bool KXIncompatiblePixelFormat(const KXImage* a, const KXImage* b);
// True when both images exist and agree in width, height, channel count and bytes per component
// (buffers, pixel types and row orders are not compared): KXIncompatibleSizeChannelsDepth without
// its check for pixels.
bool KXCompatibleSizeChannelsDepth(const KXImage* a, const KXImage* b);
