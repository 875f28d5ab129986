#include "imagelib/forward/kximage2.h"

#include <cstdint>

#include "imagelib/core/kximage.h"

namespace {

// A table of n pointers, all null; a count whose bytes do not fit a size_t cannot be had.
uint8_t** AllocPointerTable(int n)
{
    if ((std::size_t)n > SIZE_MAX / sizeof(uint8_t*)) throw kKXErrMemory;
    uint8_t** table = static_cast<uint8_t**>(AllocMemory((std::size_t)n * sizeof(uint8_t*)));
    for (int i = 0; i < n; ++i) table[i] = nullptr;
    return table;
}

}  // namespace

KXImage2::KXImage2(int throwMode, int w, int h, int ch, int type, int bu)
    : channels(ch), width(w), height(h), pixelType(type), bottomUp(bu)
{
    Init(true, throwMode);
}

KXImage2::KXImage2(int throwMode, void* data, int w, int h, ptrdiff_t rb, int ch, int type, int bu)
    : channels(ch), width(w), height(h), pixelType(type), bottomUp(bu), rowBytes(rb),
      externalData(static_cast<uint8_t*>(data))
{
    if (data) {
        Init(false, throwMode);
    } else {
        width = 0;
        height = 0;
    }
}

KXImage2::~KXImage2()
{
    if (ownsData) ReleaseBlocks();
    FreeMemory(rows);
}

void KXImage2::ReleaseBlocks()
{
    if (!blocks) return;
    for (int s = 0; s < height; ++s) FreeMemory(blocks[s]);
    FreeMemory(blocks);
    blocks = nullptr;
}

void KXImage2::Init(bool allocate, int throwMode)
{
    bytesPerComponent = KXBytesPerComponent(pixelType);
    bytesPerPixel = bytesPerComponent * channels;
    error = 0;
    rows = nullptr;
    try {
        if (width < 0 || height < 0 || channels < 0) throw kKXErrInput;
        if (height > 0) rows = AllocPointerTable(height);
        if (allocate) {
            if ((std::size_t)width > (std::size_t)PTRDIFF_MAX / (std::size_t)(bytesPerPixel > 0 ? bytesPerPixel : 1))
                throw kKXErrMemory;
            rowBytes = (ptrdiff_t)width * bytesPerPixel;
            AllocateBlocks();
            ownsData = 1;
        } else {
            for (int s = 0; s < height; ++s) rows[s] = externalData + (ptrdiff_t)s * rowBytes;
            ownsData = 0;
        }
    } catch (KXErr e) {
        ReleaseBlocks();
        ownsData = 0;
        error = e;
        // The row table outlives a kept failure until the image is deleted; its entries pointed
        // into blocks that are gone.
        for (int s = 0; rows && s < height; ++s) rows[s] = nullptr;
        if (throwMode == 1) {
            FreeMemory(rows);
            rows = nullptr;
            throw;
        }
        return;
    }
    lastRow = height - 1;
    lastColumn = width - 1;
}

// Places the rows from stored row lastRow downwards, each block holding a run of rows at
// ascending addresses in descending row order. A refused request shrinks by one row and is never
// raised again; a refused single row fails the image.
void KXImage2::AllocateBlocks()
{
    if (height == 0) return;
    blocks = AllocPointerTable(height);
    const std::size_t unit = (std::size_t)rowBytes;
    if (unit == 0) {
        // Rows without bytes: one tiny block serves them all.
        blocks[height - 1] = static_cast<uint8_t*>(AllocMemory(1));
        for (int s = 0; s < height; ++s) rows[s] = blocks[height - 1];
        return;
    }
    std::size_t remaining = (std::size_t)height;  // rows still to place
    std::size_t request = remaining;               // rows asked for at once
    if (request > SIZE_MAX / unit) request = SIZE_MAX / unit;  // larger requests cannot be had
    int s = height - 1;
    while (s >= 0) {
        uint8_t* block;
        try {
            block = static_cast<uint8_t*>(AllocMemory(request * unit));
        } catch (KXErr) {
            if (request <= 1) throw;
            --request;
            if (request > remaining) request = remaining;
            continue;
        }
        blocks[s] = block;
        for (std::size_t k = 0; k < request; ++k, --s) rows[s] = block + k * unit;
        remaining -= request;
        if (request > remaining) request = remaining;
    }
}
