// Grey Lambert shading of an RGBA image from its normals and one light direction.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/shading/kxshading.h"

namespace {

const char kDiffuseArgumentMessage[] = "bad args for _KXAddDiffuseImageShade\n";

// d x M for d >= 0: integers add 0.5 and keep the low bits of the truncated value (the product
// is exact in double); float is limited to the normal floats.
template <class T>
T StoreLit(float d, float maxValue)
{
    if constexpr (std::is_same_v<T, uint8_t>) {
        return KXRoundLowU8((double)d * maxValue);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return KXRoundLowU16((double)d * maxValue);
    } else {
        const float v = d * maxValue;
        if (v < FLT_MIN) return FLT_MIN;
        if (v > FLT_MAX) return FLT_MAX;
        return v;
    }
}

template <class T>
void DiffuseRows(const KXAddDiffuseImageShadeArgs& r, int first, int last)
{
    float lx = *r.lightX, ly = *r.lightY, lz = *r.lightZ;
    const float len2 = lx * lx + ly * ly + lz * lz;
    if (len2 > 1e-5f) {
        const float len = std::sqrt(len2);
        lx /= len;
        ly /= len;
        lz /= len;
    }
    const float tx = -lx, ty = -ly, tz = -lz;  // towards the light
    const float maxValue = r.dst->maxValue;
    for (int y = first; y <= last; ++y) {
        T* p = r.dst->RowAs<T>(y);
        // The normals have dst's width: every pixel takes the normal at its own place.
        const float* nv = r.normals->RowAs<const float>(y);
        for (int x = 0; x < r.dst->width; ++x, p += 4, nv += 3) {
            const float d = nv[0] * tx + nv[1] * ty + nv[2] * tz;
            const T v = (p[3] == (T)0 || d < 0.0f) ? (T)0 : StoreLit<T>(d, maxValue);
            p[0] = p[1] = p[2] = v;
        }
    }
}

}  // namespace

void KXAddDiffuseImageShadeRows(int, bool, int firstRow, int lastRow, void* args)
{
    const KXAddDiffuseImageShadeArgs& r = *static_cast<const KXAddDiffuseImageShadeArgs*>(args);
    try {
        if (!KXWithPixelType(r.dst->pixelType,
                             [&](auto tag) { DiffuseRows<typename decltype(tag)::type>(r, firstRow, lastRow); }))
            throw kKXErrInput;
    } catch (KXErr e) {
        r.error->store(e);
    }
}

void _KXAddDiffuseImageShade(KXImage* dst, const KXImage* normals, float lightX, float lightY, float lightZ)
{
    if (KXIncompatibleSize(dst, normals) || normals->pixelType != kKXPixelFloat || normals->channels != 3 ||
        dst->channels != 4) {
        std::fputs(kDiffuseArgumentMessage, stderr);
        return;
    }
    std::atomic<int> error{0};
    KXAddDiffuseImageShadeArgs args{dst, normals, &lightX, &lightY, &lightZ, &error};
    try {
        QNMP_Dispatch(QNMP_ThreadCount(dst->height), dst->height, KXAddDiffuseImageShadeRows, &args);
    } catch (KXErr e) {
        error.store(e);
    }
    KXThrowIfError(error.load());
}
