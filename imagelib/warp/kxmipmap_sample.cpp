// The mip-map samplers: trilinear values at normalised positions for a fixed output type, and
// the generic sampler that reads any pixel type through the images' component readers.
#include "imagelib/warp/kxmipmap_sample.h"

#include <cstring>

#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/warp/kxmipmap.h"

namespace {

// How a sampled value is stored in the caller's output element.
template <class Out>
struct SampleStore;
template <>
struct SampleStore<uint8_t> {
    static uint8_t Convert(float v) { return KXRoundClampU8(v); }
};
template <>
struct SampleStore<uint16_t> {
    static uint16_t Convert(float v) { return KXRoundClampU16(v); }
};
template <>
struct SampleStore<float> {
    static float Convert(float v) { return v; }
};

template <class T>
inline float Component(const uint8_t* pixel, int c)
{
    T v;
    std::memcpy(&v, pixel + c * sizeof(T), sizeof(T));
    return (float)v;
}

// Bilinear value of every channel of one level at normalised (u, v).
template <class T, int N>
void BilinearAt(const KXImage& level, float u, float v, float* s)
{
    const KXBilinearTap tap =
        KXFindBilinearTap(level, u * (float)level.lastColumn, v * (float)level.lastRow);
    const float fx = tap.fx, fy = tap.fy;
    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < N; ++c)
        s[c] = w00 * Component<T>(tap.p00, c) + w10 * Component<T>(tap.p10, c) + w01 * Component<T>(tap.p01, c) +
               w11 * Component<T>(tap.p11, c);
}

void CheckLevelLike(const KXImage* level, const KXImage* level0)
{
    if (!level || level->channels != level0->channels || level->pixelType != level0->pixelType || !level->data)
        throw kKXErrInput;
}

template <class Out, class T, int N>
void SampleTrilinear(const KXMipMap& m, Out* out, float lod, float u, float v)
{
    const KXMipLevels sel = KXChooseMipLevels(m.levelCount, lod);
    const KXImage* a = m.levels[sel.g];
    CheckLevelLike(a, m.levels[0]);
    float s[N];
    BilinearAt<T, N>(*a, u, v, s);
    if (sel.blend) {
        const KXImage* b = m.levels[sel.g + 1];
        CheckLevelLike(b, m.levels[0]);
        float s1[N];
        BilinearAt<T, N>(*b, u, v, s1);
        for (int c = 0; c < N; ++c) s[c] = s[c] + (s1[c] - s[c]) * sel.t;
    }
    for (int c = 0; c < N; ++c) out[c] = SampleStore<Out>::Convert(s[c]);
}

// The one switch from level 0's channel count and pixel type to a straight-line path.
template <class Out>
void SampleDispatch(const KXMipMap& m, Out* out, float lod, float u, float v)
{
    if (m.levelCount < 1 || !m.levels || !m.levels[0]) return;
    const KXImage& l0 = *m.levels[0];
    const bool channelsOk = KXWithChannels(l0.channels, [&](auto n) {
        KXWithPixelType(l0.pixelType, [&](auto tag) {
            SampleTrilinear<Out, typename decltype(tag)::type, decltype(n)::value>(m, out, lod, u, v);
        });
    });
    if (!channelsOk) throw kKXErrInput;
}

}  // namespace

void KXMipMap::SampleUChar(uint8_t* output, float level, float u, float v) const
{
    SampleDispatch(*this, output, level, u, v);
}

void KXMipMap::SampleShort(uint16_t* output, float level, float u, float v) const
{
    SampleDispatch(*this, output, level, u, v);
}

void KXMipMap::SampleFloat(float* output, float level, float u, float v) const
{
    SampleDispatch(*this, output, level, u, v);
}

namespace {

const int kGenericMaxChannels = 10;

// Bilinear value of channels 0 .. n - 1 of one level at (x, y) in its own pixels, each component
// read through the level's component reader.
void GenericBilinear(const KXImage& level, float x, float y, int n, float* s)
{
    const KXBilinearTap tap = KXFindBilinearTap(level, x, y);
    const int bpc = level.bytesPerComponent;
    for (int c = 0; c < n; ++c) {
        const float p00 = level.reader(tap.p00 + c * bpc), p10 = level.reader(tap.p10 + c * bpc);
        const float p01 = level.reader(tap.p01 + c * bpc), p11 = level.reader(tap.p11 + c * bpc);
        const float top = p00 + (p10 - p00) * tap.fx;
        const float bottom = p01 + (p11 - p01) * tap.fx;
        s[c] = top + (bottom - top) * tap.fy;
    }
}

bool Sampleable(const KXImage* level) { return level && level->data && level->reader; }

}  // namespace

void KXMipMap::SampleGeneric(float* output, float level, float x, float y) const
{
    if (levelCount < 1 || !levels || !Sampleable(levels[0])) return;
    const KXImage& l0 = *levels[0];
    const KXMipLevels sel = KXChooseMipLevels(levelCount, level);
    // positions scale corner to corner from level 0 into level j
    auto scaled = [&](float p, int lastJ, int last0) { return last0 > 0 ? p * (float)lastJ / (float)last0 : 0.0f; };
    auto at = [&](const KXImage& lj, int n, float* s) {
        if (&lj == &l0)
            GenericBilinear(lj, x, y, n, s);
        else
            GenericBilinear(lj, scaled(x, lj.lastColumn, l0.lastColumn), scaled(y, lj.lastRow, l0.lastRow), n, s);
    };
    const KXImage* a = levels[sel.g];
    if (!Sampleable(a)) return;
    int n = a->channels < kGenericMaxChannels ? a->channels : kGenericMaxChannels;
    if (!sel.blend) {
        at(*a, n, output);
        return;
    }
    const KXImage* b = levels[sel.g + 1];
    if (!Sampleable(b)) return;
    if (b->channels < n) n = b->channels;
    float s0[kGenericMaxChannels], s1[kGenericMaxChannels];
    at(*a, n, s0);
    at(*b, n, s1);
    for (int c = 0; c < n; ++c) output[c] = s0[c] + (s1[c] - s0[c]) * sel.t;
}
