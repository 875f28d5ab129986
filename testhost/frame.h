#pragma once
// A frame of pixels as the host holds it: 8-bit, 16-bit or float, RGBA or alpha, with padded
// and, optionally, negative row bytes (rows running downwards in memory).
#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "testhost/largeblocks.h"

namespace testhost {

enum class Depth { Byte = 0, Short = 1, Float = 2 };

// Pixel bytes of a frame. Every block comes zeroed from the system (a large one as fresh pages,
// without a pass to clear it) and growing the buffer constructs nothing: the new bytes are those
// of the block. A fresh buffer is thus zero, and neither Make nor a maker that fills every pixel
// spends a pass clearing it.
template <class T>
struct ZeroedBlocks {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = ZeroedBlocks<U>;
    };
    ZeroedBlocks() = default;
    template <class U>
    ZeroedBlocks(const ZeroedBlocks<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > (std::size_t)-1 / sizeof(T)) throw std::bad_alloc();
        void* p = AllocZeroedBlock(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeZeroedBlock(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedBlocks<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const ZeroedBlocks<U>&) const noexcept
    {
        return false;
    }
};
using FrameBuffer = std::vector<uint8_t, ZeroedBlocks<uint8_t>>;

struct Frame {
    int width = 0;
    int height = 0;
    Depth depth = Depth::Byte;
    int channels = 4;                 // 4 RGBA or 1 alpha
    std::ptrdiff_t rowBytes = 0;      // negative: row y+1 lies below row y in memory
    int dataOffset = 0;               // bytes of the buffer before the pixels
    int x1 = 0, y1 = 0;               // bounds origin
    std::string premultiplication = "OfxImageAlphaPremultiplied";
    FrameBuffer buffer;

    // A zeroed frame; `padBytes` extra bytes end every row, `negativeRows` flips the row step,
    // `dataOffset` bytes come before the pixels (an odd count puts them off the component boundary
    // of 16-bit and float frames).
    static Frame Make(int width, int height, Depth depth, int channels, int padBytes = 0, bool negativeRows = false,
                      int dataOffset = 0);
    // The same frame (no padding, rows upwards) with its pixels left unset, for a maker that
    // writes every one of them.
    static Frame MakeToFill(int width, int height, Depth depth, int channels);

    // The same description without pixels (Data() is null), for a clip's format: only its size,
    // depth and components are read, and a frame made from it on demand is Make's zeroed frame.
    static Frame Describe(int width, int height, Depth depth, int channels);

    int BytesPerComponent() const { return depth == Depth::Byte ? 1 : depth == Depth::Short ? 2 : 4; }
    int PixelBytes() const { return channels * BytesPerComponent(); }
    // The pixel data pointer the host hands out: the start of row 0 (the bottom row).
    uint8_t* Data();
    const uint8_t* Data() const { return const_cast<Frame*>(this)->Data(); }
    uint8_t* Row(int y) { return Data() + (std::ptrdiff_t)y * rowBytes; }
    const uint8_t* Row(int y) const { return Data() + (std::ptrdiff_t)y * rowBytes; }
    // A component as a fraction 0..1 (float stored as is), and its setter.
    float Get(int x, int y, int c) const;
    void Set(int x, int y, int c, float v);
    // A whole row at once, width * channels components in memory order: what Get and Set do
    // component by component, without choosing the depth per component.
    void GetRow(int y, float* out) const;
    void SetRow(int y, const float* values);
};

// The codes Set stores for a fraction at 8 and 16 bits: clamped to 0..1 (NaN as 0), rounded half
// up. Float components are stored as they are.
uint8_t Code8(float v);
uint16_t Code16(float v);

const char* DepthName(Depth d);
const char* ComponentsName(int channels);

}  // namespace testhost
