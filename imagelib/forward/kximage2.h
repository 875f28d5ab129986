#pragma once
// The row-pointer image the forward warp draws into: the header of KXImage up to the ownership
// flag, then a table of row pointers through which every user reaches the rows. It either wraps
// a caller's buffer or allocates its rows in as few blocks as memory allows: the whole image
// first, each refused request one row smaller. Nothing may assume that rows are contiguous or
// evenly spaced.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/qnmem.h"

class KXImage2 : public QNMem {
public:
    // Allocating: rows of exactly width x bytes per pixel, pixels not cleared.
    KXImage2(int throwMode, int width, int height, int channels, int pixelType, int bottomUp);
    // Wrapping: stored row s at data + s x rowBytes; a null buffer gives an empty 0 x 0 image.
    KXImage2(int throwMode, void* data, int width, int height, ptrdiff_t rowBytes, int channels, int pixelType,
             int bottomUp);
    virtual ~KXImage2();

    KXImage2(const KXImage2&) = delete;
    KXImage2& operator=(const KXImage2&) = delete;

    // Sizes the pixel and builds the row table (allocating the blocks, or pointing into the
    // wrapped buffer). With throw mode 1 a failure is thrown once everything taken is released;
    // otherwise it is kept in `error`. Negative sizes fail with KXErr 5.
    void Init(bool allocate, int throwMode);

    // Logical row y, honouring the bottom-up flag.
    uint8_t* Row(int y) const { return rows[bottomUp ? lastRow - y : y]; }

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
    int ownsData = 0;
    int lastRow = -1;
    int lastColumn = -1;
    uint8_t** rows = nullptr;    // entry s: first byte of stored row s
    uint8_t** blocks = nullptr;  // allocated images: entry s holds the block starting with stored row s
    uint8_t* externalData = nullptr;

private:
    void AllocateBlocks();
    void ReleaseBlocks();
};
