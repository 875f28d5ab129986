// Lit shading of a colour image from its normals: ambient, diffuse (Lambert) and specular
// (Blinn) light averaged over sub-samples of the interpolated normals. Around pixels whose
// normals are masked the shade is borrowed from usable pixels found along the direction in which
// the normals change fastest. One template over the pixel type of dst, src and reference.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/core/qnprogress_mp.h"
#include "imagelib/pixel/kxpixelstore.h"
#include "imagelib/shading/kxnormalgradient.h"
#include "imagelib/shading/kxshading.h"

namespace {

const char kShadeArgumentMessage[] = "bad args for KXAddImageShade\n";

// Farthest a masked pixel looks for a donor on each side.
constexpr int kDonorSteps = 14;

struct Vec3 {
    float x, y, z;
};

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A light direction divided by its length, unless it is too short to have one.
Vec3 UnitLight(Vec3 v)
{
    const float len2 = Dot(v, v);
    if (len2 > 1e-5f) {
        const float len = std::sqrt(len2);
        v = {v.x / len, v.y / len, v.z / len};
    }
    return v;
}

// Red, green and blue of one shade.
struct Shade {
    float c[3] = {0.0f, 0.0f, 0.0f};
};

// The lighting, prepared once per band.
struct Lighting {
    Vec3 towardsLight;  // the diffuse light's direction reversed
    float diffuse[3];
    bool hasHalf;  // a specular light along the view direction has no half vector
    Vec3 half;
    float specular[3];  // specular colour in dst's scale
    float exponent;

    Lighting(const KXShadeParameters& p, float maxValue)
    {
        const Vec3 ls = UnitLight({p.specularDirX, p.specularDirY, p.specularDirZ});
        // Half way between the direction towards the specular light and the view direction (0, 0, 1).
        half = {-ls.x * 0.5f, -ls.y * 0.5f, (-ls.z + 1.0f) * 0.5f};
        const float len = std::sqrt(Dot(half, half));
        hasHalf = len > 0.0f;
        if (hasHalf) half = {half.x / len, half.y / len, half.z / len};
        specular[0] = p.specularR * maxValue;
        specular[1] = p.specularG * maxValue;
        specular[2] = p.specularB * maxValue;
        exponent = p.specularExponent;
        const Vec3 ld = UnitLight({p.diffuseDirX, p.diffuseDirY, p.diffuseDirZ});
        towardsLight = {-ld.x, -ld.y, -ld.z};
        diffuse[0] = p.diffuseR;
        diffuse[1] = p.diffuseG;
        diffuse[2] = p.diffuseB;
    }

    // Specular and diffuse light on normal n for surface colour k (no ambient).
    Shade Of(const Vec3& n, const float* k) const
    {
        Shade s;
        if (hasHalf) {
            const float h = Dot(half, n);
            if (h >= 0.0f) {
                const float p = std::pow(h, exponent);
                for (int c = 0; c < 3; ++c) s.c[c] += specular[c] * p;
            }
        }
        const float d = Dot(n, towardsLight);
        if (d > 0.0f)
            for (int c = 0; c < 3; ++c) s.c[c] += diffuse[c] * k[c] * d;
        return s;
    }
};

Vec3 StoredNormal(const KXImage* normals, int x, int y)
{
    const float* v = normals->RowAs<const float>(y) + (ptrdiff_t)x * 3;
    return {v[0], v[1], v[2]};
}

uint8_t MatteAt(const KXImage* matte, int x, int y) { return matte->RowAs<const uint8_t>(y)[x]; }

// a + (b - a) f per colour.
Shade Lerp(const Shade& a, const Shade& b, float f)
{
    Shade r;
    for (int c = 0; c < 3; ++c) r.c[c] = a.c[c] + (b.c[c] - a.c[c]) * f;
    return r;
}

// The shade (without ambient) of pixel (x, y) for surface colour k: the stored normal's where the
// matte is 0; elsewhere the shade of the nearest usable pixels along the direction in which the
// normals change fastest, the nearer of two donors weighing more. T is the component type of the
// reference image.
template <class T>
Shade KXShadeMaskedPixel(int x, int y, const float* k, const KXImage* normals, const KXImage* matte,
                         const KXImage* reference, const Lighting& lighting)
{
    if (MatteAt(matte, x, y) == 0) return lighting.Of(StoredNormal(normals, x, y), k);
    const int xMax = normals->width - 1, yMax = normals->height - 1;
    float dx[3], dy[3], g[3];
    for (int c = 0; c < 3; ++c) {
        KXNormalGradient<T>(&dx[c], &dy[c], c, normals, reference, x, y, xMax, yMax);
        g[c] = std::sqrt(dx[c] * dx[c] + dy[c] * dy[c]);
    }
    const int ch = g[0] > g[1] ? (g[2] > g[0] ? 2 : 0) : (g[2] > g[1] ? 2 : 1);
    float ux = dx[ch], uy = dy[ch];
    if (g[ch] > 1e-8f) {
        const float m = std::fabs(ux) > std::fabs(uy) ? std::fabs(ux) : std::fabs(uy);
        ux /= m;
        uy /= m;
    }
    // The first pixel along +-u, at most kDonorSteps away, whose matte is 0 and alpha above 0.
    auto search = [&](float sx, float sy, int* px, int* py) {
        for (int s = 1; s <= kDonorSteps; ++s) {
            const int qx = KXTruncInt32((float)x + 0.5f + (float)s * sx);
            const int qy = KXTruncInt32((float)y + 0.5f + (float)s * sy);
            if (qx < 0 || qx > xMax || qy < 0 || qy > yMax) return false;
            if (MatteAt(matte, qx, qy) == 0 && KXReadComponent<T>(reference, qx, qy, 3) > (T)0) {
                *px = qx;
                *py = qy;
                return true;
            }
        }
        return false;
    };
    int px = 0, py = 0, qx = 0, qy = 0;
    const bool forward = search(ux, uy, &px, &py);
    const bool backward = search(-ux, -uy, &qx, &qy);
    if (!forward && !backward) return lighting.Of(StoredNormal(normals, x, y), k);
    if (!backward) return lighting.Of(StoredNormal(normals, px, py), k);
    if (!forward) return lighting.Of(StoredNormal(normals, qx, qy), k);
    auto distance = [&](int ax, int ay) {
        const float ex = (float)(ax - x), ey = (float)(ay - y);
        return std::sqrt(ex * ex + ey * ey);
    };
    const float dp = distance(px, py), dq = distance(qx, qy), sum = dp + dq;
    const Shade sp = lighting.Of(StoredNormal(normals, px, py), k);
    const Shade sq = lighting.Of(StoredNormal(normals, qx, qy), k);
    Shade r;
    for (int c = 0; c < 3; ++c) r.c[c] = sp.c[c] * (dq / sum) + sq.c[c] * (dp / sum);
    return r;
}

// The first sub-sample offset for 1 to 4 samples per axis (-0.5 + 0.5/n).
const float kFirstOffset[5] = {0.0f, 0.0f, -0.25f, -0.33333334f, -0.375f};

template <class T>
T StoreShaded(float v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat) {
        if (v < FLT_MIN) return FLT_MIN;
        if (v > FLT_MAX) return FLT_MAX;
        return v;
    } else {
        return KXStore<T>::RoundClamp(v);
    }
}

template <class T>
void ShadeRows(const KXAddImageShadeArgs& r, int first, int last, QNIdleAndProgressClass* band)
{
    const KXShadeParameters& p = *r.params;
    const Lighting lighting(p, r.dst->maxValue);
    const int n = p.samplesPerAxis < 1 ? 1 : (p.samplesPerAxis > 4 ? 4 : p.samplesPerAxis);
    const float step = 1.0f / (float)n, offset = kFirstOffset[n], n2 = (float)(n * n);
    const float ambient[3] = {p.ambientR, p.ambientG, p.ambientB};
    const KXImage* normals = r.normals;
    const int w = r.dst->width, h = r.dst->height;
    const float xLast = (float)(w - 1), yLast = (float)(h - 1);

    // One sub-sample at (xs, ys) of the pixel whose surface colour is k, added to acc.
    auto sample = [&](float xs, float ys, const float* k, float* acc) {
        const KXCell<float> cx = KXCellAt<KXCellTrusted, float>(xs, w), cy = KXCellAt<KXCellTrusted, float>(ys, h);
        const int ix = cx.i0, iy = cy.i0;
        const float fx = cx.f, fy = cy.f;
        const bool masked = r.matte && (MatteAt(r.matte, ix, iy) != 0 || MatteAt(r.matte, ix + 1, iy) != 0 ||
                                        MatteAt(r.matte, ix, iy + 1) != 0 || MatteAt(r.matte, ix + 1, iy + 1) != 0);
        Shade s;
        if (!masked) {
            const float* v0 = normals->RowAs<const float>(iy) + (ptrdiff_t)ix * 3;
            const float* v1 = normals->RowAs<const float>(iy + 1) + (ptrdiff_t)ix * 3;
            float nv[3];
            for (int c = 0; c < 3; ++c) {
                const float a = v0[c] + (v0[c + 3] - v0[c]) * fx;
                const float b = v1[c] + (v1[c + 3] - v1[c]) * fx;
                nv[c] = a + (b - a) * fy;
            }
            Vec3 nn{nv[0], nv[1], nv[2]};
            const float len2 = Dot(nn, nn);
            if (len2 > 1e-6f) {
                const float len = std::sqrt(len2);
                nn = {nn.x / len, nn.y / len, nn.z / len};
            }
            s = lighting.Of(nn, k);
        } else {
            auto corner = [&](int cx, int cy) {
                return KXShadeMaskedPixel<T>(cx, cy, k, normals, r.matte, r.reference, lighting);
            };
            const Shade top = Lerp(corner(ix, iy), corner(ix + 1, iy), fx);
            const Shade bottom = Lerp(corner(ix, iy + 1), corner(ix + 1, iy + 1), fx);
            s = Lerp(top, bottom, fy);
        }
        for (int c = 0; c < 3; ++c) acc[c] += s.c[c];
    };

    for (int y = first; y <= last; ++y) {
        band->ProgressIdle(0.0f);
        T* d = r.dst->RowAs<T>(y);
        const T* srcRow = r.src->RowAs<const T>(y);
        for (int x = 0; x < w; ++x, d += 4, srcRow += 4) {
            if (d[3] == (T)0) continue;
            const float k[3] = {(float)srcRow[0], (float)srcRow[1], (float)srcRow[2]};
            float acc[3];
            for (int c = 0; c < 3; ++c) acc[c] = n2 * (ambient[c] * k[c]);
            // A position clamped at the left or top edge carries the samples after it along.
            float ys = (float)y + offset;
            for (int j = 0; j < n; ++j, ys += step) {
                ys = ys < 0.0f ? 0.0f : (ys > yLast ? yLast : ys);
                float xs = (float)x + offset;
                for (int i = 0; i < n; ++i, xs += step) {
                    xs = xs < 0.0f ? 0.0f : (xs > xLast ? xLast : xs);
                    sample(xs, ys, k, acc);
                }
            }
            for (int c = 0; c < 3; ++c) d[c] = StoreShaded<T>((float)d[c] + acc[c] / n2);
        }
    }
}

bool ShadeArgsFit(const KXImage* dst, const KXImage* src, const KXImage* normals, const KXImage* matte,
                  const KXImage* reference, bool masked)
{
    if (!dst || !src || !dst->data || !src->data || dst->width != src->width) return false;
    if (KXIncompatibleSize(normals, dst) || normals->pixelType != kKXPixelFloat || normals->channels != 3) return false;
    if (dst->channels != 4 || src->pixelType != dst->pixelType || src->channels != 4) return false;
    // src is read at dst's rows; the bilinear corners need two columns and two rows.
    if (src->height < dst->height || dst->width < 2 || dst->height < 2) return false;
    if (!masked) return true;
    if (KXIncompatibleSize(matte, dst) || matte->channels != 1 || matte->pixelType != kKXPixelU8) return false;
    return !KXIncompatibleSize(reference, dst) && reference->channels == 4 && reference->pixelType == dst->pixelType;
}

void AddImageShade(KXImage* dst, const KXImage* src, const KXImage* normals, bool masked, const KXImage* matte,
                   const KXImage* reference, const KXShadeParameters& params, QNIdleAndProgressClass* progress)
{
    if (!ShadeArgsFit(dst, src, normals, matte, reference, masked)) {
        std::fputs(kShadeArgumentMessage, stderr);
        return;
    }
    QNIdleAndProgressClass child(progress);
    std::atomic<int> error{0};
    std::atomic<int> abortFlag{0};
    KXAddImageShadeArgs args{dst, src, normals, matte, reference, &params, &child, &error, &abortFlag};
    try {
        QNMP_Dispatch(QNMP_ThreadCount(dst->height), dst->height, KXAddImageShadeRows, &args);
    } catch (KXErr e) {
        error.store(e);
    }
    KXThrowIfError(error.load());
}

}  // namespace

void KXAddImageShadeRows(int, bool onCallingThread, int firstRow, int lastRow, void* args)
{
    const KXAddImageShadeArgs& r = *static_cast<const KXAddImageShadeArgs*>(args);
    try {
        QNIldeAndProgressMPInterruptible band(r.progress, onCallingThread, r.abortFlag);
        if (!KXWithPixelType(r.dst->pixelType, [&](auto tag) {
                ShadeRows<typename decltype(tag)::type>(r, firstRow, lastRow, &band);
            }))
            throw kKXErrInput;
    } catch (KXErr e) {
        r.error->store(e);
    }
}

void KXAddImageShade(KXImage* dst, const KXImage* src, const KXImage* normals, float ambientR, float ambientG,
                     float ambientB, float diffuseDirX, float diffuseDirY, float diffuseDirZ, float diffuseR,
                     float diffuseG, float diffuseB, float specularDirX, float specularDirY, float specularDirZ,
                     float specularR, float specularG, float specularB, float specularExponent, int samplesPerAxis,
                     QNIdleAndProgressClass* progress)
{
    const KXShadeParameters params{1.0f,         ambientR,     ambientG,     ambientB,     diffuseDirX,
                                   diffuseDirY,  diffuseDirZ,  diffuseR,     diffuseG,     diffuseB,
                                   specularDirX, specularDirY, specularDirZ, specularR,    specularG,
                                   specularB,    specularExponent, samplesPerAxis};
    AddImageShade(dst, src, normals, false, nullptr, nullptr, params, progress);
}

void KXAddImageShade(KXImage* dst, const KXImage* src, const KXImage* normals, const KXImage* matte,
                     const KXImage* reference, float extraFactor, float ambientR, float ambientG, float ambientB,
                     float diffuseDirX, float diffuseDirY, float diffuseDirZ, float diffuseR, float diffuseG,
                     float diffuseB, float specularDirX, float specularDirY, float specularDirZ, float specularR,
                     float specularG, float specularB, float specularExponent, int samplesPerAxis,
                     QNIdleAndProgressClass* progress)
{
    const KXShadeParameters params{extraFactor,  ambientR,     ambientG,     ambientB,     diffuseDirX,
                                   diffuseDirY,  diffuseDirZ,  diffuseR,     diffuseG,     diffuseB,
                                   specularDirX, specularDirY, specularDirZ, specularR,    specularG,
                                   specularB,    specularExponent, samplesPerAxis};
    AddImageShade(dst, src, normals, true, matte, reference, params, progress);
}
