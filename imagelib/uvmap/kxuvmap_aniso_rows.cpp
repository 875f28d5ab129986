// The rows of the anisotropic lookup: one routine over destination type and sampling. Pixels off
// the tear look the texture up at their own tiled coordinates; a tear pixel walks along the uv
// gradient to the nearest pixel off the tear on each side, extrapolates that pixel's coordinates
// back to itself and blends the two one-sided samples by where its own coordinate lies between
// theirs.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/uvmap/kxuvmap_aniso.h"
#include "imagelib/uvmap/kxuvmap_sample.h"

namespace {

// Probes of a walk on each side of a tear pixel.
const int kWalkProbes = 14;

// Wraps a shifted fraction into 0..1 with the result of adding (or subtracting) 1 until it lies
// there, computed in one step: every addition but the last is exact below 2^24. Larger values,
// infinities and NaN give 0.
float WrapUnit(float f)
{
    if (!(std::fabs(f) < 16777216.0f)) return 0.0f;
    if (f < 0.0f) {
        // The steps up to [-1, 0) move toward 0 and are exact; the last one rounds.
        const float g = f + (std::ceil(-f) - 1.0f);
        return g + 1.0f;
    }
    if (f > 1.0f) return f - (std::ceil(f) - 1.0f);
    return f;
}

// One axis of the tiling.
float WrapAxis(float* c, float scale, float tiles, float offset, bool flip, bool mirror)
{
    float u = *c;
    if (u < 0.0f) u = 0.0f;
    if (u > tiles) u = tiles;
    *c = u;
    float f = u;
    if (tiles > 1.0f) {
        // The repeat's whole part as a float, so that its oddness is defined for every value.
        const float k = std::trunc(u);
        f = u - k;
        if (std::fmod(k, 2.0f) == 1.0f) {
            if (f < 1e-6f) f = 1.0f;
            if (mirror) f = 1.0f - f;
        }
    }
    if (flip) f = 1.0f - f;
    return scale * WrapUnit(f - offset);
}

// Integer components: add 0.5, truncate and clamp to the depth's range (NaN gives 0).
template <class T>
T RoundClamp(float v)
{
    if constexpr (sizeof(T) == 1)
        return KXTruncClampU8(v + 0.5f);
    else
        return KXTruncClampU16(v + 0.5f);
}

// A texture value weighted by the coverage a, in the destination's representation.
inline void Cover(const float* value, float a, float* out)
{
    for (int c = 0; c < 4; ++c) out[c] = value[c] * a;
}
template <class T>
inline void Cover(const float* value, float a, T* out)
{
    for (int c = 0; c < 4; ++c) out[c] = RoundClamp<T>(a * (float)RoundClamp<T>(value[c]));
}

// The blend of the two one-sided samples.
inline void Blend(const float* A, const float* B, float wA, float wB, float* out)
{
    for (int c = 0; c < 4; ++c) out[c] = wA * A[c] + wB * B[c];
}
template <class T>
inline void Blend(const T* A, const T* B, float wA, float wB, T* out)
{
    for (int c = 0; c < 4; ++c) out[c] = RoundClamp<T>(wA * (float)A[c] + wB * (float)B[c]);
}

// Bilinear sampling of the texture itself.
template <class T>
struct BilinearSampling {
    explicit BilinearSampling(const UVMapAnisoArgs& a) : texture(*a.texture) {}
    float Level(int, int) const { return 0.0f; }
    void Value(float su, float sv, float, float* out) const { UVMapBilinear<T>(texture, su, sv, out); }
    const KXImage& texture;
};

// Trilinear sampling through the mip-map at a level of detail read from the level image.
template <class T>
struct TrilinearSampling {
    explicit TrilinearSampling(const UVMapAnisoArgs& a)
        : mip(*a.mipMap), lod(*a.lodImage), lastColumn(a.texture->lastColumn), lastRow(a.texture->lastRow)
    {
    }
    float Level(int x, int y) const { return lod.RowAs<const float>(y)[x]; }
    void Value(float su, float sv, float level, float* out) const
    {
        UVMapTrilinear<T>(mip, level, UVMapNormalise(su, lastColumn), UVMapNormalise(sv, lastRow), out);
    }
    const KXMipMap& mip;
    const KXImage& lod;
    const int lastColumn, lastRow;
};

// The per-pixel work of one band, T the destination's component.
template <class T, template <class> class Sampling>
class AnisoRows
{
public:
    explicit AnisoRows(const UVMapAnisoArgs& a)
        : a(a),
          p(*a.params),
          sampling(a),
          lastX(a.uv->width - 1),
          lastY(a.uv->height - 1),
          scaleU((float)(a.texture->width - 1)),
          scaleV((float)(a.texture->height - 1))
    {
    }

    void Run(int firstRow, int lastRow) const
    {
        for (int y = firstRow; y <= lastRow; ++y) {
            T* out = a.dst->RowAs<T>(y);
            const float* q = UV(0, y);
            const uint8_t* mask = a.tearMask->Row(y);
            for (int x = 0; x <= lastX; ++x, q += 4, out += 4) {
                const float alpha = q[3];
                // Off the tear, and tear pixels of alpha 0 (only from a caller's mask): left as
                // the clear left them.
                if (alpha == 0.0f) continue;
                if (mask[x] == 0 || !TearPixel(x, y, alpha, out))
                    Weighted(q[0], q[1], sampling.Level(x, y), alpha, out);
            }
        }
    }

private:
    const float* UV(int x, int y) const { return reinterpret_cast<const float*>(a.uv->PixelAddress(x, y)); }
    bool Tear(int x, int y) const { return a.tearMask->Row(y)[x] != 0; }

    // The texture at tiled (u, v), weighted by the coverage.
    void Weighted(float u, float v, float level, float alpha, T* out) const
    {
        float su, sv;
        UVMapWrapCoord(&su, &sv, &u, &v, scaleU, scaleV, p.tilesU, p.tilesV, p.offsetU, p.offsetV, p.flipU, p.flipV,
                       p.mirrorU, p.mirrorV);
        float value[4];
        sampling.Value(su, sv, level, value);
        Cover(value, alpha, out);
    }

    // The nearest pixel off the tear along (dx, dy), within the probes.
    bool Walk(int x, int y, float dx, float dy, int* px, int* py) const
    {
        for (int i = 1; i <= kWalkProbes; ++i) {
            const int cx = KXTruncInt32((float)x + (float)i * dx + 0.5f);
            const int cy = KXTruncInt32((float)y + (float)i * dy + 0.5f);
            if (cx < 0 || cx > lastX || cy < 0 || cy > lastY) return false;
            if (Tear(cx, cy)) continue;
            *px = cx;
            *py = cy;
            return true;
        }
        return false;
    }

    // The sample of the neighbour (px, py) found in direction (ex, ey): its coordinates
    // extrapolated back to the tear pixel (x, y) from the pixel beyond it, when that one is off
    // the tear and covered; else its own. The neighbour's level of detail.
    void SideSample(int x, int y, int px, int py, float ex, float ey, float alpha, T* out) const
    {
        const float* n = UV(px, py);
        float up = n[0], vp = n[1];
        if (up < 0.0f) up = 0.0f;
        if (up > p.tilesU) up = p.tilesU;
        if (vp < 0.0f) vp = 0.0f;
        if (vp > p.tilesV) vp = p.tilesV;
        int sx, sy;
        UVMapAnisoBeyondStep(ex, ey, &sx, &sy);
        const int qx = px + sx, qy = py + sy;
        const float level = sampling.Level(px, py);
        if (qx >= 0 && qx <= lastX && qy >= 0 && qy <= lastY && !Tear(qx, qy) && UV(qx, qy)[3] != 0.0f) {
            const float* q = UV(qx, qy);
            const float L = (float)(std::abs(px - x) + std::abs(py - y));
            Weighted(up + L * (up - q[0]), vp + L * (vp - q[1]), level, alpha, out);
        } else {
            Weighted(up, vp, level, alpha, out);
        }
    }

    // A tear pixel: false when neither side finds a neighbour, and it is treated as off the tear.
    bool TearPixel(int x, int y, float alpha, T* out) const
    {
        const UVMapTearDirection d = UVMapAnisoDirection(a.uv, x, y);
        int fx = 0, fy = 0, bx = 0, by = 0;
        const bool forward = Walk(x, y, d.dx, d.dy, &fx, &fy);
        const bool backward = Walk(x, y, -d.dx, -d.dy, &bx, &by);
        if (!forward && !backward) return false;
        T A[4], B[4];
        if (forward) SideSample(x, y, fx, fy, d.dx, d.dy, alpha, A);
        if (backward) SideSample(x, y, bx, by, -d.dx, -d.dy, alpha, B);
        if (!backward) {
            for (int c = 0; c < 4; ++c) out[c] = A[c];
        } else if (!forward) {
            for (int c = 0; c < 4; ++c) out[c] = B[c];
        } else {
            const float cf = UV(fx, fy)[d.channel], cb = UV(bx, by)[d.channel], c = UV(x, y)[d.channel];
            const float den = cb - cf;
            float wA = 0.5f, wB = 0.5f;
            if (std::fabs(den) > 1e-7f) {
                const float t = (c - cf) / den;
                if (t < 0.0f) {
                    wA = 1.0f;
                    wB = 0.0f;
                } else if (t > 1.0f) {
                    wA = 0.0f;
                    wB = 1.0f;
                } else {
                    wA = 1.0f - t;
                    wB = t;
                }
            }
            Blend(A, B, wA, wB, out);
        }
        return true;
    }

    const UVMapAnisoArgs& a;
    const UVMapAnisoParams& p;
    const Sampling<T> sampling;
    const int lastX, lastY;
    const float scaleU, scaleV;
};

template <class T, template <class> class Sampling>
void Rows(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv, const KXImage* texture,
          const KXMipMap* mipMap, const KXImage* lodImage, const UVMapAnisoParams* params)
{
    const UVMapAnisoArgs a{dst, tearMask, uv, texture, mipMap, lodImage, params};
    AnisoRows<T, Sampling>(a).Run(firstRow, lastRow);
}

}  // namespace

UVMapTearDirection UVMapAnisoDirection(const KXImage* uv, int x, int y)
{
    float gu[2], gv[2];
    UVMapGradient(&gu[0], &gu[1], 0, uv, x, y, uv->width - 1, uv->height - 1);
    UVMapGradient(&gv[0], &gv[1], 1, uv, x, y, uv->width - 1, uv->height - 1);
    const float mu = std::sqrt(gu[0] * gu[0] + gu[1] * gu[1]);
    const float mv = std::sqrt(gv[0] * gv[0] + gv[1] * gv[1]);
    UVMapTearDirection d;
    float m;
    if (mu > mv) {
        d = {0, gu[0], gu[1]};
        m = mu;
    } else {
        d = {1, gv[0], gv[1]};
        m = mv;
    }
    if (m > 1e-8f) {
        d.dx = d.dx / m;
        d.dy = d.dy / m;
        const float larger = std::fabs(d.dx) <= std::fabs(d.dy) ? std::fabs(d.dy) : std::fabs(d.dx);
        d.dx = d.dx / larger;
        d.dy = d.dy / larger;
    }
    return d;
}

void UVMapAnisoBeyondStep(float ex, float ey, int* stepX, int* stepY)
{
    const float angle = (float)std::atan2((double)std::fabs(ey), (double)std::fabs(ex));
    int sx = 1, sy = 0;
    if (angle > 1.1780972450962501) {
        sx = 0;
        sy = 1;
    } else if (angle >= 0.39269908169875) {
        sy = 1;
    }
    *stepX = ex < 0.0f ? -sx : sx;
    *stepY = ey < 0.0f ? -sy : sy;
}

void UVMapWrapCoord(float* outU, float* outV, float* u, float* v, float scaleU, float scaleV, float tilesU,
                    float tilesV, float offsetU, float offsetV, unsigned char flipU, unsigned char flipV,
                    unsigned char mirrorU, unsigned char mirrorV)
{
    *outU = WrapAxis(u, scaleU, tilesU, offsetU, flipU != 0, mirrorU != 0);
    *outV = WrapAxis(v, scaleV, tilesV, offsetV, flipV != 0, mirrorV != 0);
}

void BilinearSampleU16(const KXImage* image, float x, float y, float* out)
{
    UVMapBilinear<uint16_t>(*image, x, y, out);
}

void BilinearSampleU8(const KXImage* image, float x, float y, float* out) { UVMapBilinear<uint8_t>(*image, x, y, out); }

void UVMapAnisoRowsMipU8(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                         const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                         const UVMapAnisoParams* params)
{
    Rows<uint8_t, TrilinearSampling>(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
}

void UVMapAnisoRowsMipU16(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                          const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                          const UVMapAnisoParams* params)
{
    Rows<uint16_t, TrilinearSampling>(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
}

void UVMapAnisoRowsMipF32(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                          const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                          const UVMapAnisoParams* params)
{
    Rows<float, TrilinearSampling>(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
}

void UVMapAnisoRowsU16(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                       const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                       const UVMapAnisoParams* params)
{
    if (mipMap)
        UVMapAnisoRowsMipU16(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
    else
        Rows<uint16_t, BilinearSampling>(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
}

void UVMapAnisoRowsF32(int firstRow, int lastRow, KXImage* dst, const KXImage* tearMask, const KXImage* uv,
                       const KXImage* texture, const KXMipMap* mipMap, const KXImage* lodImage,
                       const UVMapAnisoParams* params)
{
    if (mipMap)
        UVMapAnisoRowsMipF32(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
    else
        Rows<float, BilinearSampling>(firstRow, lastRow, dst, tearMask, uv, texture, mipMap, lodImage, params);
}

void UVMapAnisoSlice(int, bool, int firstRow, int lastRow, void* args)
{
    const UVMapAnisoArgs& a = *static_cast<const UVMapAnisoArgs*>(args);
    switch (a.dst->pixelType) {
    case kKXPixelU8:
        if (a.mipMap)
            UVMapAnisoRowsMipU8(firstRow, lastRow, a.dst, a.tearMask, a.uv, a.texture, a.mipMap, a.lodImage, a.params);
        else
            Rows<uint8_t, BilinearSampling>(firstRow, lastRow, a.dst, a.tearMask, a.uv, a.texture, a.mipMap, a.lodImage,
                                            a.params);
        break;
    case kKXPixelU16:
        UVMapAnisoRowsU16(firstRow, lastRow, a.dst, a.tearMask, a.uv, a.texture, a.mipMap, a.lodImage, a.params);
        break;
    case kKXPixelFloat:
        UVMapAnisoRowsF32(firstRow, lastRow, a.dst, a.tearMask, a.uv, a.texture, a.mipMap, a.lodImage, a.params);
        break;
    default:
        break;
    }
}
