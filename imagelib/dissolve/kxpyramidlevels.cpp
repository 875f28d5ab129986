// Level tables, channel loaders and writers, the Gaussian pass, and the float-image operations
// the pyramids are built from.
#include "imagelib/dissolve/kxpyramidlevels.h"

#include <cstdio>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/qnmp.h"
#include "imagelib/dissolve/kxbilinearsample.h"
#include "imagelib/dissolve/kxpyramid.h"

// Provides the storage and arithmetic for image pyramids held as tables of one-channel float
// levels. The working order is to pick a level count, allocate the table, check that a channel
// fits, load it into level 0 and run the Gaussian pass, which fills the coarser levels one from
// another. The upsample, add and lerp helpers work on float planes and return without writing when
// their arguments do not suit. The store takes a level back to an integer channel. The table owns
// its levels until KXDeletePyramidLevels frees both.
int KXPyramidLevelCount(int width, int height)
{
    int count = 1;
    // Level 0 counts whatever its size; a further level needs both halved sides to be at least 10.
    // For 640 x 480, the sizes 320 x 240, 160 x 120, 80 x 60, 40 x 30 and 20 x 15 pass and 10 x 7
    // stops the loop, so the count is 6.
    for (int w = width / 2, h = height / 2; w > 9 && h > 9; w /= 2, h /= 2) ++count;
    return count;
}

KXImage** KXNewPyramidLevels(int count, int width, int height, bool halveHeight)
{
    KXImage** levels = static_cast<KXImage**>(AllocMemory(sizeof(KXImage*) * (std::size_t)count));
    // Null entries let KXDeletePyramidLevels walk the whole table when only the first few levels
    // were made.
    std::memset(levels, 0, sizeof(KXImage*) * (std::size_t)count);
    int err = 0;
    try {
        for (int i = 0, w = width, h = height; i < count; ++i, w /= 2, h = halveHeight ? h / 2 : h) {
            levels[i] = QN_NEW KXImage(0, w, h, 1, kKXPixelFloat, 0);
            // The failing level is already in the table, so the cleanup below frees it with the
            // others.
            if (levels[i]->error != 0) {
                err = levels[i]->error;
                break;
            }
        }
    } catch (KXErr e) {
        err = e;  // the level object itself could not be allocated
    }
    if (err != 0) {
        KXDeletePyramidLevels(levels, count);
        throw static_cast<KXErr>(err);
    }
    return levels;
}

void KXDeletePyramidLevels(KXImage** levels, int count)
{
    if (!levels) return;
    for (int i = 0; i < count; ++i) delete levels[i];
    FreeMemory(levels);
}

void KXPyramidRefused() { std::fputs("can't make laplacian pyramid\n", stderr); }

// The pixel type is not tested, so the caller must know that the image is 8-bit or 16-bit: the
// load and store below take anything that is not 8-bit for 16-bit.
bool KXPyramidChannelFits(const KXImage* image, int channel, int width, int height)
{
    return image && image->data && image->width == width && image->height == height && channel >= 0 &&
           channel < image->channels;
}

namespace {

// The component types of the two integer depths: the type stored and its round-and-clamp.
struct U8Component {
    using T = uint8_t;
    static constexpr float kMax = 255.0f;
    static T Round(float v) { return KXRoundClampU8(v); }
};
struct U16Component {
    using T = uint16_t;
    static constexpr float kMax = 65535.0f;
    static T Round(float v) { return KXRoundClampU16(v); }
};

// Walks the level's rows and columns without checking the image, so KXPyramidChannelFits must hold
// for the pair first.
template <class C>
void LoadChannel(KXImage* level, const KXImage* image, int channel)
{
    using T = typename C::T;
    const int w = level->width;
    QNMP_ParallelRows(level->height, [&](int, bool, int first, int last) {
        // The row range includes last, hence the <= in the row loops here.
        for (int y = first; y <= last; ++y) {
            const T* src = image->RowAs<const T>(y) + channel;
            float* dst = level->RowAs<float>(y);
            for (int x = 0; x < w; ++x) dst[x] = (float)src[(ptrdiff_t)x * image->channels];
        }
    });
}

template <class C>
void StoreChannel(KXImage* level, KXImage* image, int channel)
{
    using T = typename C::T;
    const int w = level->width;
    QNMP_ParallelRows(level->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* src = level->RowAs<float>(y);
            T* dst = image->RowAs<T>(y) + channel;
            for (int x = 0; x < w; ++x) {
                float v = src[x];
                if (v < 0.0f) v = 0.0f;
                if (v > C::kMax) v = C::kMax;
                // The level keeps the clamped but unrounded value: for 8 bits, 300.0 becomes 255
                // in both places, while 12.6 stays 12.6 here and is stored as 13.
                src[x] = v;
                dst[(ptrdiff_t)x * image->channels] = C::Round(v);
            }
        }
    });
}

}  // namespace

void KXLoadPyramidChannel(KXImage* level, const KXImage* image, int channel)
{
    if (image->pixelType == kKXPixelU8)
        LoadChannel<U8Component>(level, image, channel);
    else
        LoadChannel<U16Component>(level, image, channel);
}

void KXStorePyramidChannel(KXImage* level, KXImage* image, int channel)
{
    if (image->pixelType == kKXPixelU8)
        StoreChannel<U8Component>(level, image, channel);
    else
        StoreChannel<U16Component>(level, image, channel);
}

void KXPyramidGaussPass(KXImage** levels, int count)
{
    if (count < 2) return;
    // Each level's blurred copy lives in one work buffer the size of level 0, so no level faults
    // in fresh pages.
    KXScratch<float> work((std::size_t)levels[0]->width * (std::size_t)levels[0]->height);
    // Must run from fine to coarse, because level i is made from level i - 1 as this loop left it.
    for (int i = 1; i < count; ++i) {
        const KXImage* fine = levels[i - 1];
        KXImage tmp(work.get(), fine->width, fine->height, 1, kKXPixelFloat, 0);
        // The blur works in place, so it gets a copy and the finer level keeps its unblurred
        // values.
        KXImage::CopyRegion(&tmp, 0, 0, fine, 0, 0, fine->width, fine->height);
        tmp.BlurBinomial5();
        levels[i]->ResampleFrom(&tmp);
    }
}

namespace {

bool IsFloatPlane(const KXImage* img)
{
    return img && img->data && img->pixelType == kKXPixelFloat && img->channels == 1 && img->width > 0 &&
           img->height > 0;
}

bool SameSize(const KXImage* a, const KXImage* b) { return a->width == b->width && a->height == b->height; }

}  // namespace

void KXUpsampleBilinear(KXImage* destination, const KXImage* source)
{
    if (!IsFloatPlane(destination) || !source || !source->data || source->width <= 0 || source->height <= 0)
        return;
    // The scale is the reciprocal of the enlargement; a side of one pixel maps everything onto 0.
    auto scale = [](int dst, int src) {
        // With one source pixel the inner division would be by zero, and with one destination
        // pixel the outer one would.
        if (dst < 2 || src < 2) return 0.0f;
        return 1.0f / ((float)(dst - 1) / (float)(src - 1));
    };
    // Maps the end pixels onto each other: from 5 to 9 pixels the scale is 1 / (8 / 4) = 0.5, so x
    // = 8 reads source position 4, the last one.
    const float sx = scale(destination->width, source->width);
    const float sy = scale(destination->height, source->height);
    const int w = destination->width;
    QNMP_ParallelRows(destination->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            const KXLerpAxis ay = KXLerpAxisAt(sy * (float)y, source->height);
            float* dst = destination->RowAs<float>(y);
            for (int x = 0; x < w; ++x)
                dst[x] = KXBilinearRead(*source, KXLerpAxisAt(sx * (float)x, source->width), ay, 0);
        }
    });
}

void KXAddFloatImage(KXImage* image, const KXImage* other)
{
    if (!IsFloatPlane(image) || !IsFloatPlane(other) || !SameSize(image, other)) return;
    const int w = image->width;
    QNMP_ParallelRows(image->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* d = image->RowAs<float>(y);
            const float* s = other->RowAs<const float>(y);
            for (int x = 0; x < w; ++x) d[x] += s[x];
        }
    });
}

// At w = 1 the result is a, at w = 0 it is b; a = 10, b = 2 and w = 0.25 give 2 + 0.25 * 8 = 4.
// Both inputs are read before the pixel is written, so out may be a or b.
void KXLerpFloatImages(KXImage* out, const KXImage* a, const KXImage* b, float w)
{
    if (!IsFloatPlane(out) || !IsFloatPlane(a) || !IsFloatPlane(b) || !SameSize(out, a) || !SameSize(a, b)) return;
    const int width = a->width;
    QNMP_ParallelRows(a->height, [&](int, bool, int first, int last) {
        for (int y = first; y <= last; ++y) {
            float* o = out->RowAs<float>(y);
            const float* pa = a->RowAs<const float>(y);
            const float* pb = b->RowAs<const float>(y);
            for (int x = 0; x < width; ++x) o[x] = pb[x] + w * (pa[x] - pb[x]);
        }
    });
}
