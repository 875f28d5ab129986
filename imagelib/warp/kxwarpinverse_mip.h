#pragma once
// Mip-mapped sampling of the backward warp: a per-pixel fractional level read from the
// level-of-detail image blends bilinear samples of two neighbouring levels.
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxwarpinverse_rows.h"

namespace kxwarp {

template <class T, int N>
struct MipSampler {
    static constexpr bool kFour = false;
    explicit MipSampler(const WarpInverseArgs& a)
        : mip(a.mipMap), lod(a.levelOfDetail), wm1((float)(a.source->width - 1)), hm1((float)(a.source->height - 1))
    {
        // Only levels of at least 2 x 2 pixels can be sampled bilinearly.
        count = 0;
        while (count < mip->levelCount && mip->levels[count]->width >= 2 && mip->levels[count]->height >= 2) ++count;
    }

    void Level(int k, float u, float v, float* out) const
    {
        const KXImage* level = mip->levels[k];
        BilinearTap<T, N>(level, u * (float)(level->width - 1), v * (float)(level->height - 1), out);
    }

    void Sample(float X, float Y, int x, int y, float* out) const
    {
        const float u = X / wm1, v = Y / hm1;
        const float d = lod->RowAs<float>(y)[x];
        if (count < 1) {
            for (int c = 0; c < N; ++c) out[c] = 0.0f;
        } else if (d <= 0.0f) {
            Level(0, u, v, out);
        } else if (d < (float)(count - 1)) {
            const int k = KXTruncInt32(d);
            const float t = d - (float)k;
            float b[N];
            Level(k, u, v, out);
            Level(k + 1, u, v, b);
            for (int c = 0; c < N; ++c) out[c] = out[c] + (b[c] - out[c]) * t;
        } else {
            Level(count - 1, u, v, out);
        }
    }

    const KXMipMap* mip;
    const KXImage* lod;
    float wm1, hm1;
    int count;
};

}  // namespace kxwarp
