#pragma once
// What the pinned output hashes share: a frame-like fill (smooth ramps, fine
// texture and isolated dots, and in float images the values that sums in double cannot hold
// exactly beside large ones: tiny, negative and zero), and a hash taken with 1 and with 8 CPUs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/support/fixtures.h"

namespace pinned_frame {

inline void FillFrame(KXImage& img, uint32_t seed)
{
    const float white = img.pixelType == kKXPixelU8 ? 255.0f : img.pixelType == kKXPixelU16 ? 65535.0f : 1.0f;
    uint32_t s = seed * 2654435761u + 7;
    FillImage(img, [&](int x, int y, int c) {
        s = s * 1664525u + 1013904223u;
        float u = (float)((x * (3 + c) + y * 5 + (x / 7) * (y / 5)) % 97) / 97.0f * 0.6f + 0.2f;
        u += (float)(s >> 28) / 256.0f;                          // fine texture
        if ((s >> 20 & 0x3F) == 0) u = (float)(s >> 8 & 0xFF) / 255.0f;  // isolated dot
        if (img.pixelType == kKXPixelFloat && (s >> 16 & 0x7F) == 1) return 1e-30f * (float)(s & 0xF);
        if (img.pixelType == kKXPixelFloat && (s >> 16 & 0x7F) == 2) return -u;
        return u * white;
    });
}

// A 2-channel field of vectors up to 5 pixels long that change direction from pixel to pixel:
// scaled by huge amounts, it throws a grid's corners far outside the target in every direction.
inline void FillSmallVectors(KXImage& field)
{
    FillImage(field, [](int x, int y, int c) {
        const float fx = (float)x, fy = (float)y;
        return 5.0f * (c == 0 ? std::sin(1.3f * fx + 0.7f * fy) : std::cos(0.9f * fx - 1.1f * fy));
    });
}

// Runs `op` with 1 and with 8 CPUs; both must give `pinned`, the hash of the bytes it returns.
inline void ExpectPinned(const std::string& pinned, const std::function<uint64_t()>& op, const std::string& what)
{
    for (int cpus : {1, 8}) {
        ScopedCPUs scoped(cpus);
        EXPECT_EQ(HashText(op()), pinned) << what << ", " << cpus << " CPUs";
    }
}

}  // namespace pinned_frame
