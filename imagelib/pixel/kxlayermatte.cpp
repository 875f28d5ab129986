/*
 * Cuts colour images out by mattes, subtracts or blacks out one-channel mattes in place, and
 * fetches the matte of a single layer. Inputs are checked before any pixel is written: the KXImage
 * members throw kKXErrInput on a misfit, while the two free functions print a line to stderr and
 * leave the image as it was. The pixel loops are written once over the pixel type and run in bands
 * of rows, each band writing its own rows only. ApplyMatte takes its weights from MatteRule, which
 * for 8-bit pixels reads one shared table.
 */
#include "imagelib/pixel/kxlayermatte.h"

#include <cstdio>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnmp.h"

namespace {

// Declared without a body, so float has no unit; MatteRule::At takes a float matte as the fraction
// itself and never asks for one.
template <class T>
struct MatteWeight;
template <>
struct MatteWeight<uint8_t> {
    static float Unit() { return (float)(1.0 / 255.0); }
};
template <>
struct MatteWeight<uint16_t> {
    static float Unit() { return (float)(1.0 / 65535.0); }
};

// The added half makes integer results round to nearest: t = 128/255 on component 200 gives
// 100.39, stored as 100. Float products are neither rounded nor limited, so a float matte outside
// 0..1 passes straight through.
template <class T>
inline T Weighted(float t, T component)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return t * component;
    else if constexpr (sizeof(T) == 1)
        return KXCastU8(t * (float)component + 0.5f);
    else
        return KXCastU16(t * (float)component + 0.5f);
}

// 8-bit weighting looked up: entry [m][c] is Weighted(m / 255, c), filled once by the very
// expression the other types use per pixel.
struct MatteTable8 {
    MatteTable8()
    {
        for (int m = 0; m < 256; ++m) {
            const float t = (float)m * MatteWeight<uint8_t>::Unit();
            for (int c = 0; c < 256; ++c) v[m][c] = Weighted<uint8_t>(t, (uint8_t)c);
        }
    }
    uint8_t v[256][256];
};

const MatteTable8& Table8()
{
    // A function-local static is built by the first caller and initialised under the language's
    // own lock; after that the table is only read, so bands can share it.
    static const MatteTable8 table;
    return table;
}

// How a pixel's components are weighted by its matte value: in float by the matte as a fraction,
// or, for 8-bit pixels, through the table's row for that value.
template <class T>
struct MatteRule {
    struct Pixel {
        float t;
        T operator()(T component) const { return Weighted<T>(t, component); }
    };
    Pixel At(T m) const
    {
        if constexpr (KXPixelTraits<T>::kIsFloat)
            return Pixel{m};
        else
            return Pixel{(float)m * MatteWeight<T>::Unit()};
    }
};
template <>
struct MatteRule<uint8_t> {
    struct Pixel {
        const uint8_t* row;
        uint8_t operator()(uint8_t component) const { return row[component]; }
    };
    Pixel At(uint8_t m) const { return Pixel{table.v[m]}; }
    // Binding the reference when the rule is made, before the bands start, builds the table up
    // front and spares each pixel the call to Table8.
    const MatteTable8& table = Table8();
};

}  // namespace

// The colour comes out multiplied by the matte. Each component is read before the same position is
// written, so a 4-channel source may be this image itself.
void KXImage::ApplyMatte(const KXImage* source, const KXImage* matte)
{
    // Three images of one size and pixel type: a 4-channel destination, a 3- or 4-channel source
    // and a 1-channel matte. Anything else is refused rather than read out of bounds.
    if (!source || !matte || !data || channels != 4 || KXIncompatibleSizeType(this, source) ||
        KXIncompatibleSizeType(this, matte) || matte->channels != 1 || (source->channels != 3 && source->channels != 4))
        throw kKXErrInput;
    KXImage* dst = this;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const int sch = source->channels;
        const MatteRule<T> rule{};
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                const T* s = source->RowAs<T>(y);
                const T* m = matte->RowAs<T>(y);
                T* d = dst->RowAs<T>(y);
                for (int x = 0; x < dst->width; ++x, s += sch, d += 4) {
                    const auto weigh = rule.At(m[x]);
                    d[0] = weigh(s[0]);
                    d[1] = weigh(s[1]);
                    d[2] = weigh(s[2]);
                    // A 3-channel source counts as opaque, so the matte becomes the alpha.
                    // Otherwise the two coverages multiply: 8-bit alpha 128 under matte 128 gives
                    // 64.
                    d[3] = sch == 3 ? m[x] : weigh(s[3]);
                }
            }
        });
    });
}

void Subtract1Channel(KXImage* self, const KXImage* other)
{
    if (!self || !other || self->channels != 1 || other->channels != 1 || KXIncompatibleSizeType(self, other)) {
        fputs("error in image types for Subtract1Channel\n", stderr);
        return;
    }
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* a = self->RowAs<T>(y);
                const T* b = other->RowAs<T>(y);
                for (int x = 0; x < self->width; ++x) {
                    if constexpr (KXPixelTraits<T>::kIsFloat) {
                        const float v = a[x] - b[x];
                        a[x] = v < 0.0f ? 0.0f : v;
                    } else {
                        // The difference is taken in int so that it can go below zero and be
                        // caught; in T, 40 - 60 would wrap to a large value instead of giving 0.
                        const int v = (int)a[x] - (int)b[x];
                        a[x] = (T)(v < 0 ? 0 : v);
                    }
                }
            }
        });
    });
}

void RenderBlackMatte(KXImage* self, const KXImage* matte)
{
    if (!self || !matte || self->channels != 1 || matte->channels != 1 || matte->pixelType != kKXPixelFloat ||
        KXIncompatibleSize(self, matte)) {
        fputs("error in image types for RenderBlackMatte\n", stderr);
        return;
    }
    KXWithPixelType(self->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QNMP_ParallelRows(self->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* a = self->RowAs<T>(y);
                const float* m = matte->RowAs<float>(y);
                for (int x = 0; x < self->width; ++x) {
                    // The matte is float whatever the type of this image: 0.25 over an 8-bit 200
                    // leaves 150. A matte above 1 turns the product negative and one below 0 can
                    // push it past full scale, hence the limits, applied before the integer cast
                    // because an out-of-range conversion is undefined.
                    const float v = (1.0f - m[x]) * (float)a[x];
                    if constexpr (KXPixelTraits<T>::kIsFloat)
                        a[x] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
                    else if constexpr (sizeof(T) == 1)
                        a[x] = v < 0.0f ? 0 : (v > 255.0f ? 255 : KXCastU8(v + 0.5f));
                    else
                        a[x] = v < 0.0f ? 0 : (v > 65535.0f ? 65535 : KXCastU16(v + 0.5f));
                }
            }
        });
    });
}

void KXImage::SelectLayer(KXImage** mattes, int layer, int layerCount, const KXImage* colour)
{
    if (layer < 0 || layer >= layerCount || !data) throw kKXErrInput;
    // The last index is the background layer. The others need a matte of this image's size.
    if (layer != layerCount - 1) {
        const KXImage* m = mattes ? mattes[layer] : nullptr;
        if (KXIncompatibleSize(this, m)) throw kKXErrInput;
        KXImage::CopyRegion(this, 0, 0, m, 0, 0, width, height);
        return;
    }
    // A colour image that is missing, has no fourth channel or differs in size is no error here;
    // the background then falls through to full white.
    if (colour && colour->channels == 4 && !KXIncompatibleSize(this, colour)) {
        CopyCHannelIntoCHannel(this, 0, colour, 3);
        return;
    }
    KXImage* self = this;
    KXWithPixelType(pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T white = (T)KXPixelTraits<T>::kMax;
        QNMP_ParallelRows(height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                T* r = self->RowAs<T>(y);
                for (int x = 0; x < self->width * self->channels; ++x) r[x] = white;
            }
        });
    });
}
