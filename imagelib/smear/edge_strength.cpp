// Edge images: the gamma-compressed Sobel magnitude at the pixels that sit on a step.
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/smear/kxedgestrength.h"
#include "imagelib/warp/lirpedtable.h"

namespace
{

// The store of an edge value per destination type; every type holds the 0..255 scale.
template <class D>
inline D StoreEdge(float g)
{
    if constexpr (KXPixelTraits<D>::kIsFloat)
        return g;
    else if constexpr (sizeof(D) == 1)
        return KXRoundLowU8(g);
    else
        return KXRoundLowU16(g);
}

// A pixel sits on a step when it differs by more than 20 from one neighbour of a pair and by
// less than 20 from the other; only the brighter side of a step passes.
inline bool OnStep(const KXWindow3<float>& n)
{
    const float c = n.mid[n.c];
    const float dU = c - n.up[n.c], dD = c - n.down[n.c], dL = c - n.mid[n.l], dR = c - n.mid[n.r];
    const float t = 20.0f;
    return (dU > t && dD < t) || (dU < t && dD > t) || (dL < t && dR > t) || (dR < t && dL > t);
}

template <class Border>
inline float EdgeValue(const KXImage* src, int x, int y)
{
    const KXWindow3<float> n = KXWindowAt<Border, float>(src, x, y);
    if (!OnStep(n)) return 0.0f;
    return gGammaTable.Lookup((float)(KXSobelLength(n) * 0.17677669529664));
}

template <class D>
void EdgeRows(KXImage* dst, const KXImage* src)
{
    const int w = src->width, h = src->height;
    for (int y = 0; y < h; ++y) std::memset(dst->Row(y), 0, dst->PixelBytesPerRow());
    for (int y = 0; y < h; ++y) {
        D* out = dst->RowAs<D>(y);
        const bool borderRow = y == 0 || y == h - 1;
        for (int x = 0; x < w; ++x) {
            const bool border = borderRow || x == 0 || x == w - 1;
            const float g = border ? EdgeValue<KXBorderMirror>(src, x, y) : EdgeValue<KXBorderInterior>(src, x, y);
            if (g != 0.0f) out[x] = StoreEdge<D>(g);
        }
    }
}

}  // namespace

void EdgeStrengthGamma(KXImage* dst, const KXImage* src)
{
    if (!dst || !dst->data) return;
    const bool fits = src && src->data && dst->channels == 1 && src->pixelType == kKXPixelFloat &&
                      dst->width == src->width && dst->height == src->height && src->width >= 2 && src->height >= 2;
    if (!fits) {
        const KXComponentWriter write = KXWriterForType(dst->pixelType);
        if (!write) return;
        for (int y = 0; y < dst->height; ++y) {
            uint8_t* p = dst->Row(y);
            const size_t n = (size_t)dst->width * (size_t)dst->channels;
            for (size_t i = 0; i < n; ++i, p += dst->bytesPerComponent) write(p, 127.0f);
        }
        return;
    }
    KXWithPixelType(dst->pixelType, [&](auto tag) { EdgeRows<typename decltype(tag)::type>(dst, src); });
}
