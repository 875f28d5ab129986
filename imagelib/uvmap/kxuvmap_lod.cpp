// Level of detail of the uv lookup: how far, in texture pixels, the texture positions of a
// pixel's neighbours lie from its own, as a fractional mip level.
#include <cmath>
#include <cstdint>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

// A uv pixel of type U as the level of detail sees it: its texture position ((W - 1) s c0,
// (H - 1) s c1) with s the type's inverse full scale, and whether it counts. An integer pixel
// counts with a non-zero coverage; a float centre from |c3| >= 1e-8, a float neighbour above.
template <class U>
struct LodPixel {
    static constexpr bool kFloat = KXPixelTraits<U>::kIsFloat;

    LodPixel(const KXImage& texture)
        : toColumn((float)(texture.width - 1) * Scale()), toRow((float)(texture.height - 1) * Scale())
    {
    }
    static float Scale()
    {
        if constexpr (kFloat)
            return 1.0f;
        else
            return 1.0f / KXPixelTraits<U>::kMax;
    }
    static bool CentreCounts(const U* p)
    {
        if constexpr (kFloat)
            return std::fabs(p[3]) >= 1e-8f;
        else
            return p[3] != 0;
    }
    static bool NeighbourCounts(const U* p)
    {
        if constexpr (kFloat)
            return std::fabs(p[3]) > 1e-8f;
        else
            return p[3] != 0;
    }
    float Column(const U* p) const { return toColumn * (float)p[0]; }
    float Row(const U* p) const { return toRow * (float)p[1]; }

    float toColumn, toRow;
};

// The running sum of one pixel's neighbour distances, in single precision.
template <class U>
struct DistanceSum {
    DistanceSum(const LodPixel<U>& px, const U* centre) : px(px), cx(px.Column(centre)), cy(px.Row(centre)) {}
    void Add(const U* n, bool diagonal)
    {
        if (!px.NeighbourCounts(n)) return;
        const float ex = px.Column(n) - cx, ey = px.Row(n) - cy;
        float d = std::sqrt(ex * ex + ey * ey);
        if (diagonal) d = d / 1.4142135f;
        sum = sum + d;
        count = count + 1.0f;
    }
    const LodPixel<U>& px;
    const float cx, cy;
    float sum = 0.0f;
    float count = 0.0f;
};

template <class U>
float LevelFrom(const DistanceSum<U>& s, float bias, float lastLevel)
{
    if (s.count < 1e-6f) return lastLevel;
    float lod = (float)(std::log((double)(s.sum / s.count)) * 1.4426950216293335 + (double)bias);
    if (lod < 0.01f) lod = 0.0f;
    if (lod > lastLevel) lod = lastLevel;
    return lod;
}

template <class U>
const U* PixelAt(const KXImage& uv, int x, int y)
{
    return uv.RowAs<const U>(y) + (ptrdiff_t)x * 4;
}

// A pixel of the one-pixel border: every neighbour tested against the bounds, dx the outer and
// dy the inner loop.
template <class U>
float BorderLevel(const KXImage& uv, const LodPixel<U>& px, int x, int y, float bias, float lastLevel)
{
    const U* centre = PixelAt<U>(uv, x, y);
    if (!px.CentreCounts(centre)) return 0.0f;
    DistanceSum<U> s(px, centre);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || nx >= uv.width || ny < 0 || ny >= uv.height) continue;
            s.Add(PixelAt<U>(uv, nx, ny), dx != 0 && dy != 0);
        }
    return LevelFrom(s, bias, lastLevel);
}

template <class U>
void LodOfType(KXImage& lodImage, const KXImage& uv, const LodPixel<U>& px, float bias, float lastLevel)
{
    const int W = uv.width, H = uv.height;
    if (W <= 0 || H <= 0) return;
    auto border = [&](int x, int y) { lodImage.RowAs<float>(y)[x] = BorderLevel<U>(uv, px, x, y, bias, lastLevel); };
    for (int x = 0; x < W; ++x) {
        border(x, 0);
        if (H > 1) border(x, H - 1);
    }
    for (int y = 1; y < H - 1; ++y) {
        border(0, y);
        if (W > 1) border(W - 1, y);
    }
    // The interior, without bounds tests and with the eight neighbours written out.
    for (int y = 1; y < H - 1; ++y) {
        const U* above = uv.RowAs<const U>(y - 1);
        const U* row = uv.RowAs<const U>(y);
        const U* below = uv.RowAs<const U>(y + 1);
        float* out = lodImage.RowAs<float>(y);
        for (int x = 1; x < W - 1; ++x) {
            const U* centre = row + 4 * x;
            if (!px.CentreCounts(centre)) {
                out[x] = 0.0f;
                continue;
            }
            DistanceSum<U> s(px, centre);
            s.Add(below + 4 * (x + 1), true);
            s.Add(above + 4 * (x + 1), true);
            s.Add(below + 4 * (x - 1), true);
            s.Add(above + 4 * (x - 1), true);
            s.Add(row + 4 * (x + 1), false);
            s.Add(row + 4 * (x - 1), false);
            s.Add(below + 4 * x, false);
            s.Add(above + 4 * x, false);
            out[x] = LevelFrom(s, bias, lastLevel);
        }
    }
}

}  // namespace

void UVMapLod(KXImage* lodImage, const KXMipMap* mipMap, const KXImage* uv, const KXImage* texture, float bias)
{
    const float lastLevel = (float)(mipMap->levelCount - 1);
    KXWithPixelType(uv->pixelType, [&](auto tag) {
        using U = typename decltype(tag)::type;
        LodOfType<U>(*lodImage, *uv, LodPixel<U>(*texture), bias, lastLevel);
    });
}
