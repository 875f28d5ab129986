// MipVariableBlur: the radius-to-level rule, the band bodies (one template over destination type
// and channel count) and the colour form that runs it channel by channel.
#include "imagelib/smooth/kxmipvariableblur.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/kxworkimage.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxmipmap_sample.h"

namespace {

template <class T>
inline long double Component(const uint8_t* pixel, int c)
{
    T v;
    std::memcpy(&v, pixel + (std::size_t)c * sizeof(T), sizeof(T));
    return (long double)v;
}

// Bilinear value of every channel of one level at normalised (u, v), in extended precision. The
// position in the level is rounded to single precision from a double-precision product, so that
// the last column and row land exactly on the level's last pixel (read with weight 1) and level 0
// reads its own pixels exactly.
template <class T, int N>
inline void LevelSample(const KXImage& level, double u, double v, long double* out)
{
    const KXBilinearTap tap =
        KXFindBilinearTap(level, (float)(u * (double)(level.width - 1)), (float)(v * (double)(level.height - 1)));
    const long double fx = tap.fx, fy = tap.fy;
    const long double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < N; ++c)
        out[c] = w00 * Component<T>(tap.p00, c) + w10 * Component<T>(tap.p10, c) + w01 * Component<T>(tap.p01, c) +
                 w11 * Component<T>(tap.p11, c);
}

// Integer destinations store value + 0.5 truncated (the value is a convex mix of samples in
// range), float ones the value as is.
template <class T>
inline T StoreBlurred(long double v)
{
    if constexpr (KXPixelTraits<T>::kIsFloat)
        return (float)v;
    else if constexpr (sizeof(T) == 1)
        return KXRoundLowU8L(v);
    else
        return KXRoundLowU16L(v);
}

template <class T, int N>
void MipVariableBlurBody(const MipVariableBlurArgs& a, int first, int last)
{
    const KXMipMap& mip = *a.mipMap;
    const double sx = mip.width >= 2 ? 1.0 / (double)(mip.width - 1) : 1.0;
    const double sy = mip.height >= 2 ? 1.0 / (double)(mip.height - 1) : 1.0;
    for (int j = first; j <= last; ++j) {
        T* out = a.dst->RowAs<T>(j);
        const float* radius = a.radius->RowAs<const float>(j);
        const double v = (double)j * sy;
        for (int i = 0; i < mip.width; ++i, out += N) {
            const double u = (double)i * sx;
            const KXMipLevels sel = KXChooseMipLevels(mip.levelCount, KXMipBlurLevel(radius[i]));
            long double s[N];
            LevelSample<T, N>(*mip.levels[sel.g], u, v, s);
            if (sel.blend) {
                long double s1[N];
                LevelSample<T, N>(*mip.levels[sel.g + 1], u, v, s1);
                for (int c = 0; c < N; ++c) s[c] = s[c] + sel.t * (s1[c] - s[c]);
            }
            for (int c = 0; c < N; ++c) out[c] = StoreBlurred<T>(s[c]);
        }
    }
}

// What both entries refuse before touching anything.
bool BlurArgumentsUsable(const KXImage* dst, const KXImage* src, const KXImage* radius)
{
    if (KXIncompatibleSizeChannelsDepth(dst, src) || KXIncompatibleSize(dst, radius)) return false;
    if (radius->pixelType != kKXPixelFloat || radius->channels != 1) return false;
    // The mip-map raises a side below 3 to 3 while level 0 keeps the source's size.
    return src->width >= 3 && src->height >= 3;
}

}  // namespace

float KXMipBlurLevel(float radius)
{
    const float q = radius * 0.25f;
    if (!((double)q >= 0.00001)) return 0.0f;  // below, or not a number
    if (q < 2.0f) return q * 0.5f;
    return (float)(std::log((double)q) * (1.0 / std::log(2.0)));
}

void MipVariableBlurRows(int, bool, int first, int last, void* args)
{
    MipVariableBlurArgs* a = static_cast<MipVariableBlurArgs*>(args);
    try {
        KXWithPixelType(a->dst->pixelType, [&](auto tag) {
            KXWithChannels(a->dst->channels, [&](auto n) {
                MipVariableBlurBody<typename decltype(tag)::type, decltype(n)::value>(*a, first, last);
            });
        });
    } catch (KXErr e) {
        a->error.store(e);
    }
}

void MipVariableBlur(KXImage* dst, KXImage* src, const KXImage* radius)
{
    if (!BlurArgumentsUsable(dst, src, radius)) throw kKXErrInput;
    std::unique_ptr<KXMipMap> mip(QN_NEW KXMipMap(src, 0, true, true));
    // A mip-map whose levels could not be made holds none: its code is thrown, never sampled.
    KXThrowIfError(mip->error);
    if (!mip->levels) throw kKXErrMemory;
    MipVariableBlurArgs args;
    args.dst = dst;
    args.src = src;
    args.radius = radius;
    args.mipMap = mip.get();
    QNMP_Dispatch(QNMP_ThreadCount(dst->height), dst->height, MipVariableBlurRows, &args);
    KXThrowIfError(args.error.load());
}

int MipVariableBlurRGBA(KXImage* dst, KXImage* src, KXImage* radius, float amount, QNIdleAndProgressClass* parent)
{
    QNIdleAndProgressClass progress(parent);
    if (!(amount >= 0.0f)) return 0;
    // Refused before the radius image is scaled: a smaller destination would be written outside.
    if (!dst || !src || dst->channels != 4 || src->channels != 4 || KXIncompatibleSize(dst, src)) throw kKXErrInput;
    if (KXIncompatibleSize(src, radius) || radius->pixelType != kKXPixelFloat || radius->channels != 1 ||
        src->width < 3 || src->height < 3)
        throw kKXErrInput;
    radius->Scale(amount);
    KXImagePtr channel = KXNewWorkImage(radius->width, radius->height, 1, kKXPixelFloat);
    KXImagePtr blurred = KXNewWorkImage(radius->width, radius->height, 1, kKXPixelFloat);
    for (int c = 0; c < 4; ++c) {
        channel->ConvertToTrackChannel(src, 3 + c, channel->maxValue);
        progress.ProgressIdle(0.025f * (float)(2 * c + 1));
        MipVariableBlur(blurred.get(), channel.get(), radius);
        dst->SetChannelFromFloat(blurred.get(), c);
        progress.ProgressIdle(0.025f * (float)(2 * c + 2));
    }
    return 0;
}
