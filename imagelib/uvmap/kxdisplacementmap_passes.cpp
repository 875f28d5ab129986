// The passes of the displacement-map warp over the map and the source: validity, tears, the
// vector field with the division by the coverage, and the nearest splat.
#include <cmath>
#include <cstdint>

#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/uvmap/kxdisplacementmap.h"
#include "imagelib/uvmap/kxuvmap_gradient.h"

namespace
{

// Each worker takes an inclusive band of rows, picks a template by pixel type and returns without
// touching anything when its images do not fit. Validity and tears both write a byte mask over the
// map, and the tear pass changes only the pixels it finds, so it can run on top of a finished
// validity mask. The field pass then turns map positions into per-pixel vectors and divides the
// source in place, and the splat reads those vectors, the divided source and the mask. The field
// pass must therefore run once, and before the splat.
bool FourChannels(const KXImage* image) { return image && image->data && image->channels == 4; }

bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

// A 1-channel 8-bit image of the map's size over a 4-channel map.
bool MaskFitsMap(const KXImage* mask, const KXImage* map)
{
    return mask && mask->data && mask->channels == 1 && mask->pixelType == kKXPixelU8 && FourChannels(map) &&
           SameSize(mask, map);
}

// ---- validity ----

// The alpha a map pixel must exceed, in the map's units: the fraction rounded to the code of an
// integer map (low bits kept), the fraction itself for a float map.
template <class M>
M AlphaThreshold(float fraction)
{
    // With an 8-bit map a fraction of 0.5 gives 255 * 0.5 + 0.5 = 128, so 129 is the lowest alpha
    // that passes the strict test.
    if constexpr (KXPixelTraits<M>::kIsFloat)
        return fraction;
    else if constexpr (sizeof(M) == 1)
        return KXLow8(KXTruncInt32(KXPixelTraits<M>::kMax * fraction + 0.5f));
    else
        return KXLow16(KXTruncInt32(KXPixelTraits<M>::kMax * fraction + 0.5f));
}

// Since the fraction is never below 0, a pixel that passes here also passes Covered, so each valid
// pixel gets its vector and division in the field pass. A fraction of 1 leaves no pixel of an
// integer map valid.
template <class M>
void ValidRows(KXImage* mask, const KXImage* map, float fraction, int first, int last)
{
    const M threshold = AlphaThreshold<M>(fraction);
    for (int y = first; y <= last; ++y) {
        const M* p = map->RowAs<const M>(y);
        uint8_t* out = mask->Row(y);
        // A NaN alpha is not above.
        for (int x = 0; x < map->width; ++x, p += 4) out[x] = p[3] > threshold ? 255 : 0;
    }
}

// ---- tears ----

template <class M>
void TearRows(KXImage* mask, const KXImage* map, float tearThreshold, uint8_t value, int first, int last)
{
    // For an 8-bit map this is 127.5, so alpha 128 is the first to be examined.
    const float half = KXPixelTraits<M>::kMax * 0.5f;
    // Scaled to codes because the gradients are in codes: 0.1 on an 8-bit map means a change of
    // 25.5 per pixel.
    const float threshold = tearThreshold * KXPixelTraits<M>::kMax;
    const int maxX = map->width - 1, maxY = map->height - 1;
    for (int y = first; y <= last; ++y) {
        const M* p = map->RowAs<const M>(y);
        uint8_t* out = mask->Row(y);
        for (int x = 0; x <= maxX; ++x, p += 4) {
            // Only well covered pixels are examined; a NaN alpha is.
            if ((float)p[3] < half) continue;
            float d0x, d0y, d1x, d1y;
            UVMapGradient<M>(&d0x, &d0y, 0, map, x, y, maxX, maxY);
            UVMapGradient<M>(&d1x, &d1y, 1, map, x, y, maxX, maxY);
            const float m0 = std::sqrt(d0x * d0x + d0y * d0y);
            const float m1 = std::sqrt(d1x * d1x + d1y * d1y);
            // Columns and rows are judged separately, so a jump in just one of them is enough for
            // a tear.
            const float larger = m0 > m1 ? m0 : m1;
            if (larger >= threshold) out[x] = value;
        }
    }
}

// ---- vector field and coverage ----

template <class M>
bool Covered(M alpha)
{
    // Guards the division in FieldRows, where an alpha of 0 would give a zero divisor.
    if constexpr (KXPixelTraits<M>::kIsFloat)
        return alpha > 0.0f;  // NaN is not
    else
        return alpha != 0;
}

// The caller has already capped the value at the white point of S, so keeping only the low bits
// does not wrap a large quotient.
template <class S>
S StoreDivided(float v)
{
    if constexpr (KXPixelTraits<S>::kIsFloat)
        return v;
    else if constexpr (sizeof(S) == 1)
        return KXRoundLowU8(v);
    else
        return KXRoundLowU16(v);
}

// One body for every pairing of map type M and source type S.
template <class M, class S>
void FieldRows(const DisplacementMapFieldArgs& a, int first, int last)
{
    const float mapWhite = KXPixelTraits<M>::kMax, srcWhite = KXPixelTraits<S>::kMax;
    const float lastX = (float)(a.destination->width - 1), lastY = (float)(a.destination->height - 1);
    // The white point maps to the last column, not to the width: with a destination 101 wide,
    // 8-bit code 255 gives column 100 and code 51 gives column 20.
    const float scaleX = lastX / mapWhite, scaleY = lastY / mapWhite;
    for (int y = first; y <= last; ++y) {
        const M* m = a.displacementMap->RowAs<const M>(y);
        S* s = a.source->RowAs<S>(y);
        float* f = a.vectorField->RowAs<float>(y);
        for (int x = 0; x < a.displacementMap->width; ++x, m += 4, s += 4, f += 2) {
            // Skipped pixels keep whatever the field held, which is why the entry clears it first.
            if (!Covered(m[3])) continue;
            float X = (float)m[0] * scaleX;
            if (X > lastX) X = lastX;
            float Y = (float)m[1] * scaleY;
            if (Y > lastY) Y = lastY;
            // Stored relative to the pixel's own place: a target column of 20 seen from x = 30
            // becomes -10.
            f[0] = X - (float)x;
            f[1] = Y - (float)y;
            // Alpha 128 of 255 gives k of about 0.502, so an 8-bit source value of 100 becomes
            // 199, while 200 would become about 398 and is capped at 255. The source's own alpha
            // is divided too.
            const float k = (float)m[3] / mapWhite;
            for (int c = 0; c < 4; ++c) {
                float v = (float)s[c] / k;
                if (srcWhite < v) v = srcWhite;
                s[c] = StoreDivided<S>(v);
            }
        }
    }
}

// The destination needs no pixel checks, as only its width and height are read, to scale the
// positions.
bool FieldFits(const DisplacementMapFieldArgs& a)
{
    const KXImage* f = a.vectorField;
    return f && f->data && f->channels == 2 && f->pixelType == kKXPixelFloat && FourChannels(a.displacementMap) &&
           FourChannels(a.source) && a.destination && SameSize(f, a.source) && SameSize(a.displacementMap, a.source);
}

// ---- nearest splat ----

template <class T>
void SplatRows(const DisplacementMapSplatArgs& a, int first, int last)
{
    const int W = a.destination->width, H = a.destination->height;
    for (int y = first; y <= last; ++y) {
        const T* s = a.source->RowAs<const T>(y);
        const float* f = a.vectorField->RowAs<const float>(y);
        const uint8_t* valid = a.validMask->Row(y);
        for (int x = 0; x < a.source->width; ++x, s += 4, f += 2) {
            // NaN and positions beyond the integers land nowhere.
            const int X = KXTruncInt32((float)x + f[0] + 0.5f);
            const int Y = KXTruncInt32((float)y + f[1] + 0.5f);
            // The mask test matters even for pixels without a vector: their zero displacement
            // would otherwise copy them to their own position.
            if (valid[x] == 0 || X < 0 || X > W - 1 || Y < 0 || Y > H - 1) continue;
            T* d = reinterpret_cast<T*>(a.destination->PixelAddress(X, Y));
            for (int c = 0; c < 4; ++c) d[c] = s[c];
            // Coverage is only ever raised here, so the caller has to clear it beforehand; what
            // stays 0 is later treated as a hole.
            a.coverageMask->Row(Y)[X] = 255;
        }
    }
}

// The two masks follow different images: validity is indexed by source pixel, coverage by
// destination pixel.
bool SplatFits(const DisplacementMapSplatArgs& a)
{
    const KXImage *f = a.vectorField, *cover = a.coverageMask, *valid = a.validMask;
    auto bytes = [](const KXImage* i) { return i && i->data && i->channels == 1 && i->pixelType == kKXPixelU8; };
    return FourChannels(a.destination) && FourChannels(a.source) && a.destination->pixelType == a.source->pixelType &&
           f && f->data && f->channels == 2 && f->pixelType == kKXPixelFloat && SameSize(f, a.source) && bytes(valid) &&
           SameSize(valid, a.source) && bytes(cover) && SameSize(cover, a.destination);
}

}  // namespace

void DisplacementMapValidMask(KXImage* mask, const KXImage* displacementMap, float alphaThreshold)
{
    if (!MaskFitsMap(mask, displacementMap)) return;
    // Beyond 0..1 the integer codes would wrap through their low bits.
    float fraction = alphaThreshold > 0.0f ? alphaThreshold : 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    const bool typed = KXWithPixelType(displacementMap->pixelType, [&](auto tag) {
        using M = typename decltype(tag)::type;
        QNMP_ParallelRows(displacementMap->height, [&](int, bool, int first, int last) {
            ValidRows<M>(mask, displacementMap, fraction, first, last);
        });
    });
    // For a pixel type without a handler the mask is emptied, so no stale bytes pass as valid.
    if (!typed) KXImage::Clear(mask);
}

void DisplacementMapDetectTears(KXImage* mask, const KXImage* displacementMap, float tearThreshold, uint8_t value)
{
    if (!MaskFitsMap(mask, displacementMap)) return;
    KXWithPixelType(displacementMap->pixelType, [&](auto tag) {
        using M = typename decltype(tag)::type;
        QNMP_ParallelRows(displacementMap->height, [&](int, bool, int first, int last) {
            TearRows<M>(mask, displacementMap, tearThreshold, value, first, last);
        });
    });
}

// Runs once per band, so the checks repeat in each; args must point to a DisplacementMapFieldArgs
// that outlives all bands. Bands write only their own rows of the field and the source.
void DisplacementMapToField(int, bool, int firstRow, int lastRow, void* args)
{
    const DisplacementMapFieldArgs& a = *static_cast<const DisplacementMapFieldArgs*>(args);
    if (!FieldFits(a)) return;
    KXWithPixelTypePair(a.displacementMap->pixelType, a.source->pixelType, [&](auto m, auto s) {
        FieldRows<typename decltype(m)::type, typename decltype(s)::type>(a, firstRow, lastRow);
    });
}

// One type is enough for the dispatch because SplatFits requires source and destination to share
// it.
void DisplacementMapSplatNearest(int, bool, int firstRow, int lastRow, void* args)
{
    const DisplacementMapSplatArgs& a = *static_cast<const DisplacementMapSplatArgs*>(args);
    if (!SplatFits(a)) return;
    KXWithPixelType(a.source->pixelType,
                    [&](auto tag) { SplatRows<typename decltype(tag)::type>(a, firstRow, lastRow); });
}
