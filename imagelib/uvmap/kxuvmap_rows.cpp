// The rows of the uv lookup: one loop over destination type, uv decoding and sampling. The
// decisions are taken once per band, so every pixel runs a straight-line path.
#include <cstdint>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/uvmap/kxuvmap.h"
#include "imagelib/uvmap/kxuvmap_sample.h"

namespace {

// 1/255 and 1/65535 in single precision: the coverage factor of a full-scale integer is 1.
template <class U>
struct FullScaleInverse;
template <>
struct FullScaleInverse<uint8_t> {
    static constexpr float kValue = 0.003921568859368563f;
};
template <>
struct FullScaleInverse<uint16_t> {
    static constexpr float kValue = 1.5259021893143654e-05f;
};

// A uv pixel of type U: whether it is skipped, its coverage and its texture position. Integer
// types reach the last column or row at full scale; floats are taken as stored.
template <class U>
struct UVDecode {
    static constexpr bool kFloat = KXPixelTraits<U>::kIsFloat;

    explicit UVDecode(const KXImage& texture) : toColumn(Factor(texture.width)), toRow(Factor(texture.height)) {}
    static float Factor(int size)
    {
        if constexpr (kFloat)
            return (float)(size - 1);
        else
            return (float)(size - 1) / KXPixelTraits<U>::kMax;
    }
    // Only a coverage of exactly 0 leaves the pixel alone; a negative or NaN float one is used.
    static bool Skip(const U* p) { return p[3] == (U)0; }
    static float Coverage(const U* p)
    {
        if constexpr (kFloat)
            return p[3];
        else
            return (float)p[3] * FullScaleInverse<U>::kValue;
    }
    float Column(const U* p) const { return (float)p[0] * toColumn; }
    float Row(const U* p) const { return (float)p[1] * toRow; }

    float toColumn, toRow;
};

// Bilinear sampling of the texture itself.
template <class T>
struct TextureLookup {
    explicit TextureLookup(const UVMapArgs& a) : texture(*a.texture) {}
    void StartRow(int) {}
    KXFloat4 Sample(int, float tx, float ty) const { return UVMapBilinear4<T>(texture, tx, ty); }
    const KXTapView texture;
};

// Trilinear sampling through the mip-map at the pixel's level of detail.
template <class T>
struct MipLookup {
    explicit MipLookup(const UVMapArgs& a)
        : mip(*a.mipMap), lodImage(*a.lodImage), lastColumn(a.texture->lastColumn), lastRow(a.texture->lastRow)
    {
    }
    void StartRow(int y) { lod = lodImage.RowAs<const float>(y); }
    KXFloat4 Sample(int x, float tx, float ty) const
    {
        return UVMapTrilinear4<T>(mip, lod[x], UVMapNormalise(tx, lastColumn), UVMapNormalise(ty, lastRow));
    }
    const KXMipMap& mip;
    const KXImage& lodImage;
    const int lastColumn, lastRow;
    const float* lod = nullptr;
};

// Stores a sample scaled by its coverage. Integer paths round the sample first and then the
// product, both by adding 0.5 and truncating through the type's intermediate integer, and keep
// the low bits: nothing is clamped.
inline void Store(float* out, const float* s, float a)
{
    for (int c = 0; c < 4; ++c) out[c] = s[c] * a;
}
inline void Store(uint8_t* out, const float* s, float a)
{
    for (int c = 0; c < 4; ++c) {
        const uint8_t q = KXCastU8(s[c] + 0.5f);
        out[c] = KXCastU8(a * (float)q + 0.5f);
    }
}
inline void Store(uint16_t* out, const float* s, float a)
{
    for (int c = 0; c < 4; ++c) {
        const uint16_t q = KXCastU16(s[c] + 0.5f);
        out[c] = KXCastU16(a * (float)q + 0.5f);
    }
}

#if defined(__SSE2__)
// KXCastU8 on four lanes: truncated toward zero, the low 8 bits of a value in the 16-bit range,
// 0 for every other value and NaN (the low bits of INT16_MIN).
inline __m128i CastU8Lanes(__m128 v)
{
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi32(i, _mm_set1_epi32(-32769)),
                                          _mm_cmplt_epi32(i, _mm_set1_epi32(32768)));
    return _mm_and_si128(_mm_and_si128(i, inRange), _mm_set1_epi32(0xFF));
}
// KXCastU16 on four lanes: the truncation gives INT32_MIN for NaN and out-of-range values, as
// KXTruncInt32 does, and its low 16 bits are 0.
inline __m128i CastU16Lanes(__m128 v) { return _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFFFF)); }
#endif

// Store on the four channels at once.
inline void Store4(float* out, KXFloat4 s, float a) { KXStore4(out, s * KXSplat4(a)); }
inline void Store4(uint8_t* out, KXFloat4 s, float a)
{
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i q = CastU8Lanes(_mm_add_ps(s.v, half));
    const __m128i r = CastU8Lanes(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), _mm_cvtepi32_ps(q)), half));
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(r, r), r);
    const int32_t bits = _mm_cvtsi128_si32(b);
    std::memcpy(out, &bits, 4);
#else
    float lanes[4];
    KXStore4(lanes, s);
    Store(out, lanes, a);
#endif
}
inline void Store4(uint16_t* out, KXFloat4 s, float a)
{
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i q = CastU16Lanes(_mm_add_ps(s.v, half));
    const __m128i r = CastU16Lanes(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), _mm_cvtepi32_ps(q)), half));
    // the low halves of the four lanes side by side
    const __m128i lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i packed = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
#else
    float lanes[4];
    KXStore4(lanes, s);
    Store(out, lanes, a);
#endif
}

// The loop: T the destination's (and texture's) component, U the uv image's.
template <class T, class U, class Lookup>
void LookupRows(const UVMapArgs& a, int firstRow, int lastRow)
{
    const UVDecode<U> decode(*a.texture);
    Lookup lookup(a);
    const int width = a.dst->width;
    for (int y = firstRow; y <= lastRow; ++y) {
        T* out = a.dst->RowAs<T>(y);
        const U* in = a.uv->RowAs<const U>(y);
        lookup.StartRow(y);
        for (int x = 0; x < width; ++x, out += 4, in += 4) {
            if (decode.Skip(in)) continue;
            Store4(out, lookup.Sample(x, decode.Column(in), decode.Row(in)), decode.Coverage(in));
        }
    }
}

// The six loops of one destination type: by the uv image's pixel type (others write nothing)
// and by whether a mip-map is given.
template <class T>
void RowsOfType(const UVMapArgs& a, int firstRow, int lastRow)
{
    const bool mip = a.mipMap && a.lodImage;
    KXWithPixelType(a.uv->pixelType, [&](auto tag) {
        using U = typename decltype(tag)::type;
        if (mip)
            LookupRows<T, U, MipLookup<T>>(a, firstRow, lastRow);
        else
            LookupRows<T, U, TextureLookup<T>>(a, firstRow, lastRow);
    });
}

}  // namespace

void UVMapRowsU8(KXImage* dst, const KXImage* uv, const KXImage* texture, const KXMipMap* mipMap,
                 const KXImage* lodImage, int firstRow, int lastRow)
{
    RowsOfType<uint8_t>({dst, uv, texture, mipMap, lodImage}, firstRow, lastRow);
}

void UVMapRowsU16(KXImage* dst, const KXImage* uv, const KXImage* texture, const KXMipMap* mipMap,
                  const KXImage* lodImage, int firstRow, int lastRow)
{
    RowsOfType<uint16_t>({dst, uv, texture, mipMap, lodImage}, firstRow, lastRow);
}

void UVMapSlice(int, bool, int firstRow, int lastRow, void* args)
{
    const UVMapArgs& a = *static_cast<const UVMapArgs*>(args);
    switch (a.dst->pixelType) {
    case kKXPixelU8:
        UVMapRowsU8(a.dst, a.uv, a.texture, a.mipMap, a.lodImage, firstRow, lastRow);
        break;
    case kKXPixelU16:
        UVMapRowsU16(a.dst, a.uv, a.texture, a.mipMap, a.lodImage, firstRow, lastRow);
        break;
    case kKXPixelFloat:
        RowsOfType<float>(a, firstRow, lastRow);
        break;
    default:
        break;
    }
}
