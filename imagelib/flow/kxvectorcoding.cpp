// Vector-image coding: decoders and encoders of flows held in 4-channel vector images.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imagelib/core/kximage.h"
#include "imagelib/core/kxbilinearcell.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/flow/kxsinglechannelfill.h"
#include "imagelib/core/kxchannel.h"

namespace {

// The coding of one pixel type: kHalf is the code step of a unit displacement (the code for no
// motion), kFullCode the full-scale code, kAlpha the value written into a present vector's alpha.
template <class T>
struct VectorCoding;
template <>
struct VectorCoding<uint8_t> {
    static constexpr float kHalf = 127.0f;
    static constexpr long double kFullCode = 254.0L;
    static constexpr double kInverseHalf = 1.0 / 127.0;
    static constexpr uint8_t kAlpha = 255;
    static uint8_t Code(float c) { return KXLow8(KXTruncInt32((c + 1.0f) * kHalf + 0.5f)); }
};
template <>
struct VectorCoding<uint16_t> {
    static constexpr float kHalf = 32767.0f;
    static constexpr long double kFullCode = 65534.0L;
    static constexpr double kInverseHalf = 1.0 / 32767.0;
    static constexpr uint16_t kAlpha = 65535;
    static uint16_t Code(float c) { return KXLow16(KXTruncInt32((c + 1.0f) * kHalf + 0.5f)); }
};
template <>
struct VectorCoding<float> {
    static constexpr float kHalf = 0.5f;
    static constexpr long double kFullCode = 1.0L;
    static constexpr double kInverseHalf = 2.0;
    static constexpr float kAlpha = 1.0f;
    static float Code(float c) { return (c + 1.0f) * kHalf; }
};

// A normalised component limited to [-1, 1]; a NaN counts as no motion.
inline float ClampUnit(float c)
{
    if (c > 1.0f) return 1.0f;
    if (c < -1.0f) return -1.0f;
    if (c != c) return 0.0f;
    return c;
}

// Code as the integer encoders store it (clamped), or the plain float encoders (unclamped).
template <class T>
inline T EncodeComponent(float c)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return VectorCoding<T>::Code(c);
    else
        return VectorCoding<T>::Code(ClampUnit(c));
}

template <class T>
inline float DecodeComponent(float code, float m)
{
    return (float)((long double)m * (2.0L * (long double)code / VectorCoding<T>::kFullCode - 1.0L));
}

bool IsFlow(const KXImage* img) { return img && img->data && img->channels == 2 && img->pixelType == kKXPixelFloat; }
bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

// The decoding of one component code, with or without the alpha test's rounding path.
template <class T>
inline float DecodeCode(T code, float m, bool alphaTest)
{
    if (alphaTest) return DecodeComponent<T>((float)code, m);
    const double k = VectorCoding<T>::kInverseHalf;
    return (float)(m * ((double)code * k - 1.0));
}

template <class T>
void DecodeRows(KXImage* flow, const KXImage* vec, float m, bool alphaTest)
{
    // 8-bit codes take 256 values: each is decoded once, by the same arithmetic, and looked up.
    float table[256];
    if constexpr (std::is_same_v<T, uint8_t>)
        for (int c = 0; c < 256; ++c) table[c] = DecodeCode<T>((T)c, m, alphaTest);
    QNMP_ParallelRows(flow->height, [&](int, bool, int first, int last) {
        auto decode = [&](T code) {
            if constexpr (std::is_same_v<T, uint8_t>)
                return table[code];
            else
                return DecodeCode<T>(code, m, alphaTest);
        };
        for (int y = first; y <= last; ++y) {
            float* out = flow->RowAs<float>(y);
            const T* in = vec->RowAs<T>(y);
            for (int x = 0; x < flow->width; ++x, out += 2, in += 4) {
                if (alphaTest && in[3] == 0) {
                    out[0] = out[1] = 0.0f;
                } else {
                    out[0] = decode(in[0]);
                    out[1] = decode(in[1]);
                }
            }
        }
    });
}

// Corner-aligned bilinear reading of a float source at a destination pixel's position, with the
// ratios that rescale a vector from the source's resolution to the destination's. A side of one
// pixel (left open by the coding) reads its only sample and keeps vectors unscaled on that axis.
struct FlowResampler {
    FlowResampler(const KXImage* src, int dw, int dh) : src(src)
    {
        const int sw = src->width, sh = src->height;
        posX = dw > 1 ? (float)(sw - 1) / (float)(dw - 1) : 0.0f;
        posY = dh > 1 ? (float)(sh - 1) / (float)(dh - 1) : 0.0f;
        vecX = sw > 1 ? (float)(dw - 1) / (float)(sw - 1) : 1.0f;
        vecY = sh > 1 ? (float)(dh - 1) / (float)(sh - 1) : 1.0f;
    }

    static void Axis(float pos, int size, int* i0, int* i1, float* f)
    {
        // Positions are never negative here: the index clamp only answers an axis of one pixel.
        const KXCell<float> c = KXCellAt<KXCellIndexClamped, float>(pos, size);
        *i0 = c.i0;
        *i1 = c.i1;
        *f = c.f;
    }

    // Samples the first n channels at destination pixel (x, y).
    void Sample(int x, int y, int n, float* out) const
    {
        int x0, x1, y0, y1;
        float fx, fy;
        Axis((float)x * posX, src->width, &x0, &x1, &fx);
        Axis((float)y * posY, src->height, &y0, &y1, &fy);
        const int ch = src->channels;
        const float* r0 = src->RowAs<float>(y0);
        const float* r1 = src->RowAs<float>(y1);
        for (int c = 0; c < n; ++c) {
            float p00 = r0[x0 * ch + c], p10 = r0[x1 * ch + c];
            float p01 = r1[x0 * ch + c], p11 = r1[x1 * ch + c];
            float a = p00 + fx * (p10 - p00);
            float b = p01 + fx * (p11 - p01);
            out[c] = a + fy * (b - a);
        }
    }

    const KXImage* src;
    float posX, posY, vecX, vecY;
};

enum class EncodeMode { kPlain, kKeepAlpha, kBlend, kPosition };

template <class W>
inline float NormalisedWeight(W w)
{
    return KXPixelTraits<W>::kIsFloat ? (float)w : (float)w / KXPixelTraits<W>::kMax;
}

// One encoder loop for every destination type and mode; W is the weight's pixel type (blend only).
template <class T, EncodeMode M, class W = float>
void EncodeRows(KXImage* dst, const KXImage* src, float m, const KXImage* weight)
{
    FlowResampler rs(src, dst->width, dst->height);
    QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
        float s[4];
        for (int y = first; y <= last; ++y) {
            T* out = dst->RowAs<T>(y);
            const W* wrow = M == EncodeMode::kBlend ? weight->RowAs<W>(y) : nullptr;
            for (int x = 0; x < dst->width; ++x, out += dst->channels) {
                rs.Sample(x, y, M == EncodeMode::kPosition ? 4 : 2, s);
                if (M == EncodeMode::kPosition) {
                    s[0] -= (float)x;
                    s[1] -= (float)y;
                }
                const float cx = s[0] * rs.vecX / m;
                const float cy = s[1] * rs.vecY / m;
                if (M == EncodeMode::kBlend) {
                    const float w = NormalisedWeight<W>(wrow[x]);
                    const float codeX = (ClampUnit(cx) + 1.0f) * VectorCoding<T>::kHalf;
                    const float codeY = (ClampUnit(cy) + 1.0f) * VectorCoding<T>::kHalf;
                    const float nx = (float)out[0] + (codeX - (float)out[0]) * w;
                    const float ny = (float)out[1] + (codeY - (float)out[1]) * w;
                    if constexpr (KXPixelTraits<T>::kIsFloat) {
                        out[0] = nx;
                        out[1] = ny;
                    } else if constexpr (sizeof(T) == 1) {
                        out[0] = (T)KXLow8(KXTruncInt32(nx + 0.5f));
                        out[1] = (T)KXLow8(KXTruncInt32(ny + 0.5f));
                    } else {
                        out[0] = (T)KXLow16(KXTruncInt32(nx + 0.5f));
                        out[1] = (T)KXLow16(KXTruncInt32(ny + 0.5f));
                    }
                } else {
                    out[0] = EncodeComponent<T>(cx);
                    out[1] = EncodeComponent<T>(cy);
                }
                if (M != EncodeMode::kKeepAlpha || sizeof(T) == 1) out[2] = 0;
                if (M == EncodeMode::kPosition) {
                    if constexpr (KXPixelTraits<T>::kIsFloat)
                        out[3] = s[3];
                    else if constexpr (sizeof(T) == 1)
                        out[3] = (T)KXRoundClampU8(255.0f * s[3]);
                    else
                        out[3] = (T)KXRoundClampU16(65535.0f * s[3]);
                } else if (M != EncodeMode::kKeepAlpha) {
                    out[3] = VectorCoding<T>::kAlpha;
                }
            }
        }
    });
}

// Shared checks of the encoders: a wrong source or a destination that is not 4-channel clears
// the destination.
bool EncoderInputsUsable(KXImage* dst, const KXImage* src, int srcChannels)
{
    if (!dst || !dst->data) return false;
    if (src && src->data && src->channels == srcChannels && src->pixelType == kKXPixelFloat && src->width > 0 &&
        src->height > 0 && dst->channels == 4)
        return true;
    KXImage::Clear(dst);
    return false;
}

template <EncodeMode M>
void Encode(KXImage* dst, const KXImage* src, float m)
{
    if (!EncoderInputsUsable(dst, src, M == EncodeMode::kPosition ? 4 : 2)) return;
    KXWithPixelType(dst->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        EncodeRows<T, M>(dst, src, m, nullptr);
    });
}

}  // namespace

void KXImage::DecodeVectorImage(const KXImage* vectors, float m)
{
    if (!IsFlow(this) || !vectors || !vectors->data || vectors->channels != 4 || !SameSize(this, vectors)) return;
    KXWithPixelType(vectors->pixelType, [&](auto tag) {
        DecodeRows<typename decltype(tag)::type>(this, vectors, m, true);
    });
}

void KXImage::DecodeVectorImageNoAlpha(const KXImage* vectors, float m)
{
    if (!data) return;
    if (!IsFlow(this) || !vectors || !vectors->data || vectors->channels != 4 || !SameSize(this, vectors)) {
        KXImage::Clear(this);
        return;
    }
    KXWithPixelType(vectors->pixelType, [&](auto tag) {
        DecodeRows<typename decltype(tag)::type>(this, vectors, m, false);
    });
}

void KXImage::DecodeVectorImageFilled(const KXImage* vectors, float m)
{
    if (!IsFlow(this) || !vectors || !vectors->data || vectors->channels != 4 || !SameSize(this, vectors)) return;
    // Only the working pixel types have a mask the fill can read.
    if (vectors->pixelType != kKXPixelU8 && vectors->pixelType != kKXPixelU16 && vectors->pixelType != kKXPixelFloat)
        return;
    // A flow whose holes could not be filled would drag the uncovered pixels toward zero motion
    // and pass for a finished flow: a failure is raised, the flow keeping what was written.
    DecodeVectorImage(vectors, m);
    KXImagePtr mask(QN_NEW KXImage(1, vectors->width, vectors->height, 1, vectors->pixelType, 0));
    CopyCHannelIntoCHannel(mask.get(), 0, vectors, 3);
    mask->Invert();
    FillHoles(mask.get(), nullptr);
}

void KXImage::EncodeFlowImage(const KXImage* flow, float m) { Encode<EncodeMode::kPlain>(this, flow, m); }

void KXImage::EncodeFlowImageKeepAlpha(const KXImage* flow, float m) { Encode<EncodeMode::kKeepAlpha>(this, flow, m); }

void KXImage::EncodePositionImage(const KXImage* positions, float m)
{
    Encode<EncodeMode::kPosition>(this, positions, m);
}

void KXImage::BlendFlowImage(const KXImage* flow, float m, const KXImage* weight)
{
    if (!data) return;
    if (!weight || !weight->data || weight->channels != 1 || !SameSize(this, weight)) {
        KXImage::Clear(this);
        return;
    }
    if (!EncoderInputsUsable(this, flow, 2)) return;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXWithPixelType(weight->pixelType, [&](auto wtag) {
            EncodeRows<T, EncodeMode::kBlend, typename decltype(wtag)::type>(this, flow, m, weight);
        });
    });
}

void KXImage::SampleVectorImage(float x, float y, float* outX, float* outY, float m) const
{
    if (!data || channels < 4 || width < 1 || height < 1 || !outX || !outY) return;
    if (pixelType != kKXPixelU8 && pixelType != kKXPixelU16) return;
    // y counts from the bottom; positions are limited to the image (NaN gives 0).
    auto axis = [](float p, int size, int* i0, int* i1, float* f) {
        if (!(p >= 0.0f)) p = 0.0f;
        if (p > (float)(size - 1)) p = (float)(size - 1);
        int i = KXTruncInt32(p);
        *f = p - (float)i;
        *i0 = i;
        *i1 = i + 1 < size ? i + 1 : size - 1;
    };
    int x0, x1, y0, y1;
    float fx, fy;
    axis(x, width, &x0, &x1, &fx);
    axis((float)height - y, height, &y0, &y1, &fy);
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const int xs[4] = {x0, x1, x0, x1};
        const int ys[4] = {y0, y0, y1, y1};
        const float ws[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        float sumW = 0.0f, sumR = 0.0f, sumG = 0.0f;
        for (int k = 0; k < 4; ++k) {
            const T* p = RowAs<T>(ys[k]) + (ptrdiff_t)xs[k] * channels;
            if (p[3] != VectorCoding<T>::kAlpha) continue;
            sumW += ws[k];
            sumR += ws[k] * (float)p[0];
            sumG += ws[k] * (float)p[1];
        }
        if (!(sumW > 0.0f)) {
            *outX = *outY = 0.0f;
            return;
        }
        *outX = DecodeComponent<T>(sumR / sumW, m);
        *outY = DecodeComponent<T>(sumG / sumW, m);
    });
}
