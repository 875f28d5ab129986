// Channel copies, gamma on one channel, constant channels and channel reorders, and the channel
// order of host frames.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/kxconvert.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnmp.h"

namespace {

// The scaled channel conversion: same types copy unchanged, integer pairs round, float into
// integers clamps to 0..white, anything into float scales.
struct ChannelScaledPolicy {
    // Destination white point over source white point, set by CopyCHannelIntoCHannelScaled; 8-bit
    // into 16-bit with whites 255 and 65535 gives 257.
    double s;
    double dstWhite;
    template <class D, class S>
    D operator()(S v) const
    {
        // Equal integer types ignore s, so their values stay bit for bit even if the two white
        // points differ. Float to float is excluded here and is scaled by the next branch.
        if constexpr (std::is_same<D, S>::value && !std::is_same<D, float>::value) {
            return v;
        } else if constexpr (std::is_same<D, float>::value) {
            return (float)(s * (double)v);
        } else if constexpr (std::is_same<S, float>::value) {
            // The half is added before both limits are tested, so a scaled -0.3 becomes 0.2 and
            // stores 0. With a white of 255, an input of 1.2 becomes 306.5 and is held at 255
            // instead of wrapping in the narrowing cast.
            double l = s * (double)v + 0.5;
            if (l < 0.0) return 0;
            if (l > dstWhite) l = dstWhite;
            if constexpr (sizeof(D) == 1)
                return KXCastU8(l);
            else
                return KXCastU16(l);
        } else if constexpr (sizeof(D) == 1) {
            // 16-bit 32768 with whites 65535 and 255 scales to about 127.502, and the half makes
            // it 128.
            return KXCastU8(s * (double)v + 0.5);
        } else {
            return KXCastU16(s * (double)v + 0.5);
        }
    }
};

template <class Conv>
void CopyChannel(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel, Conv conv)
{
    // Both image pointers are read at once, so neither may be null. A size mismatch is reported on
    // stderr, while a bad channel or an image without pixels returns silently.
    if (dst->width != src->width || dst->height != src->height) {
        fputs("CopyCHannelIntoCHannel: incompatible images!\n", stderr);
        return;
    }
    // A channel outside its image would step into the next pixel: refused.
    if (dstChannel < 0 || dstChannel >= dst->channels || srcChannel < 0 || srcChannel >= src->channels) return;
    if (!dst->data || !src->data) return;
    // The pair of pixel types is resolved once, outside the loops, so the row loop runs on
    // concrete types. An unsupported pair never calls the lambda and leaves dst unchanged.
    KXWithPixelTypePair(dst->pixelType, src->pixelType, [&](auto dt, auto st) {
        using D = typename decltype(dt)::type;
        using S = typename decltype(st)::type;
        const int dStep = dst->channels, sStep = src->channels, w = dst->width;
        // Both row bounds are inclusive. A band writes only its own destination rows.
        QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
            for (int y = first; y <= last; ++y) {
                D* d = dst->RowAs<D>(y) + dstChannel;
                const S* s = src->RowAs<S>(y) + srcChannel;
                // D cannot be deduced from the argument, so it is named explicitly; S comes from
                // *s.
                for (int x = 0; x < w; ++x, d += dStep, s += sStep) *d = conv.template operator()<D>(*s);
            }
        });
    });
}

const char kUCharOnly[] = "GammaChannel is currently designed to only work on UChar images\n";

// Applies f to channel `channel` of every pixel of an 8-bit image.
template <class F>
void ForEachByteOfChannel(KXImage* img, int channel, F f)
{
    if (channel < 0 || channel >= img->channels) return;
    for (int y = 0; y < img->height; ++y) {
        uint8_t* p = img->Row(y) + channel;
        for (int x = 0; x < img->width; ++x, p += img->channels) *p = f(*p);
    }
}

// New components (0..3) from old ones, per reorder.
void Reorder(KXImage* img, const int (&from)[4], const char* message, int x0, int y0, int x1, int y1)
{
    // The rectangle is inclusive at both ends and is not clipped here, so callers must keep it
    // inside the image.
    if (img->pixelType != kKXPixelU8 || img->channels != 4) {
        fputs(message, stderr);
        return;
    }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint8_t* p = img->PixelAddress(x, y);
            // All four components are saved first, because writing p[0] would destroy a value that
            // a later component still needs. With from = {3, 0, 1, 2}, the pixel 1, 2, 3, 4
            // becomes 4, 1, 2, 3.
            const uint8_t old[4] = {p[0], p[1], p[2], p[3]};
            for (int c = 0; c < 4; ++c) p[c] = old[from[c]];
        }
}

}  // namespace

void CopyCHannelIntoCHannel(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel)
{
    CopyChannel(dst, dstChannel, src, srcChannel, KXCastPolicy{});
}

void CopyCHannelIntoCHannelScaled(KXImage* dst, int dstChannel, const KXImage* src, int srcChannel)
{
    // Evaluated before CopyChannel makes its checks, so both images must exist and the source
    // white point must not be zero.
    const double s = (double)dst->maxValue / (double)src->maxValue;
    CopyChannel(dst, dstChannel, src, srcChannel, ChannelScaledPolicy{s, (double)dst->maxValue});
}

void CopyLeadingChannels(KXImage* dst, const KXImage* src, int count)
{
    // Unlike the single-channel copies, a mismatch throws, and it does so before any band starts,
    // so dst is still untouched.
    if (!dst || !src || !dst->data || !src->data || dst->width != src->width || dst->height != src->height ||
        dst->pixelType != src->pixelType || count < 1 || count > dst->channels || count > src->channels)
        throw kKXErrInput;
    // Components are moved as bytes: the copy is the same for every pixel type.
    const std::size_t dStep = (std::size_t)dst->bytesPerPixel, sStep = (std::size_t)src->bytesPerPixel;
    // Only the leading part of each pixel is written; other destination channels keep their
    // values. Three float channels move 12 bytes while a 4-channel pixel steps by 16.
    const std::size_t bytes = (std::size_t)KXBytesPerComponent(src->pixelType) * (std::size_t)count;
    const int w = dst->width;
    QNMP_ParallelRows(dst->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            uint8_t* d = dst->Row(y);
            const uint8_t* s = src->Row(y);
            for (int x = 0; x < w; ++x, d += dStep, s += sStep) std::memcpy(d, s, bytes);
        }
    });
}

void KXImage::GammaChannel(int channel, float gamma)
{
    if (pixelType != kKXPixelU8) {
        fputs(kUCharOnly, stderr);
        return;
    }
    // A gamma of 0 or below (or NaN) has no curve: its table would hold infinities for 0 and
    // values past full elsewhere, so the image is left as it is.
    if (!(gamma > 0.0f)) return;
    // The curve is worked out once for the 256 possible bytes, and pixels only look it up. With
    // gamma 2, byte 64 gives sqrt(64/255) * 255 = 127.75, stored as 128; 0 and 255 map to
    // themselves.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = KXCastU8(std::pow(i / 255.0, 1.0 / (double)gamma) * 255.0 + 0.5);
    ForEachByteOfChannel(this, channel, [&](uint8_t v) { return table[v]; });
}

void KXImage::SetChannelByte(int channel, int value)
{
    if (pixelType != kKXPixelU8) {
        fputs(kUCharOnly, stderr);
        return;
    }
    // Wraps instead of clamping: 256 stores 0 and -1 stores 255.
    const uint8_t v = KXLow8(value);
    ForEachByteOfChannel(this, channel, [&](uint8_t) { return v; });
}

void KXImage::RGBAtoABGR(int x0, int y0, int x1, int y1)
{
    Reorder(this, {3, 2, 1, 0}, "RGBAtoABGR is currently designed to only work on 4chan UChar images\n", x0, y0, x1,
            y1);
}

void KXImage::ABGRtoRGBA(int x0, int y0, int x1, int y1)
{
    // Reversing four components undoes itself, so this is the same permutation as in RGBAtoABGR.
    Reorder(this, {3, 2, 1, 0}, "ABGRtoRGBA is currently designed to only work on 4chan UChar images\n", x0, y0, x1,
            y1);
}

void KXImage::RGBAtoARGB(int x0, int y0, int x1, int y1)
{
    Reorder(this, {3, 0, 1, 2}, "RGBAtoARGB is currently designed to only work on 4chan UChar images\n", x0, y0, x1,
            y1);
}

void KXImage::ARGBtoRGBA(int x0, int y0, int x1, int y1)
{
    // The inverse of {3, 0, 1, 2}: alpha sits first, so component 0 goes to the end and the others
    // move down by one.
    Reorder(this, {1, 2, 3, 0}, "ARGBtoRGBA is currently designed to only work on 4chan UChar images\n", x0, y0, x1,
            y1);
}

namespace {
template <bool ToRGBA>
void MoveChannels(KXImage* image, int r, int g, int b, int a)
{
    // The two directions undo each other only when the four positions are distinct. For a blue,
    // green, red, alpha layout the positions are 2, 1, 0, 3, and 10, 20, 30, 40 becomes 30, 20,
    // 10, 40 in either direction.
    if (!image || !image->data || image->channels != 4) return;
    if (r == 0 && g == 1 && b == 2 && a == 3) return;
    const int pos[4] = {r, g, b, a};
    // Positions index both the saved pixel and the pixel in memory, so one outside 0..3 would
    // reach beyond four components.
    for (int p : pos)
        if (p < 0 || p > 3) return;
    KXWithPixelType(image->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        for (int y = 0; y < image->height; ++y) {
            T* px = image->RowAs<T>(y);
            for (int x = 0; x < image->width; ++x, px += 4) {
                const T old[4] = {px[0], px[1], px[2], px[3]};
                for (int c = 0; c < 4; ++c) {
                    if (ToRGBA)
                        px[c] = old[pos[c]];
                    else
                        px[pos[c]] = old[c];
                }
            }
        }
    });
}
}  // namespace

void ReorderChannelsToRGBA(KXImage* image, int r, int g, int b, int a) { MoveChannels<true>(image, r, g, b, a); }
void ReorderChannelsFromRGBA(KXImage* image, int r, int g, int b, int a) { MoveChannels<false>(image, r, g, b, a); }

// The stored positions are not updated. A second call would therefore permute pixels that are
// already in order; pair each call with one RestoreChannelOrder.
int QNImage::NormalizeChannelOrder(QNImage* h)
{
    KXImage* img = QNImage::ImageOf(h);
    if (img && img->channels == 4)
        ReorderChannelsToRGBA(img, h->RedPosition(), h->GreenPosition(), h->BluePosition(), h->AlphaPosition());
    return 0;
}

// Scatters components back using the same positions NormalizeChannelOrder gathered them from, so
// those must not change in between. The result is 0 even when there was nothing to move.
int QNImage::RestoreChannelOrder(QNImage* h)
{
    KXImage* img = QNImage::ImageOf(h);
    if (img && img->channels == 4)
        ReorderChannelsFromRGBA(img, h->RedPosition(), h->GreenPosition(), h->BluePosition(), h->AlphaPosition());
    return 0;
}
