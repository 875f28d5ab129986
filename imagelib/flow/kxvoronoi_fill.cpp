/*
 * Replaces the masked pixels of an image with values taken from their nearest unmasked pixels.
 * Both public fills run through FillThroughSeedMap, which owns a temporary seed map and works in a
 * fixed order: propagate the seeds, optionally jitter them, then copy pixels through the map.
 * Jitter has to come between the other two steps, since it rewrites the coordinates that the copy
 * reads. The mask's pixel type selects the template instance; the image's pixels are moved as raw
 * bytes.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/flow/kxvoronoi_passes.h"

template <class T>
void KXVoronoiPropagate(const KXImage* image, const KXImage* mask, KXImage* seedMap)
{
    // The image contributes nothing but its size here. On a mismatch the seed map keeps its old
    // contents.
    if (!image || !mask || !mask->data || mask->channels != 1 || mask->pixelType != KXPixelTraits<T>::kType ||
        mask->width != image->width || mask->height != image->height ||
        !KXIsSeedMapOfSize(seedMap, image->width, image->height))
        return;
    // Scratch for the second to fourth passes; the first pass writes straight into seedMap.
    KXImage pass(1, image->width, image->height, 2, kKXPixelU16, 0);
    KXVoronoiBuildSeedMap<T, KXHoleMaskRule>(mask, &pass, seedMap);
}

// The template body lives in this source file, so other files can link only against the three
// types instantiated here.
template void KXVoronoiPropagate<uint8_t>(const KXImage*, const KXImage*, KXImage*);
template void KXVoronoiPropagate<uint16_t>(const KXImage*, const KXImage*, KXImage*);
template void KXVoronoiPropagate<float>(const KXImage*, const KXImage*, KXImage*);

void KXVoronoiCopySeeds(KXImage* image, const KXImage* seedMap)
{
    if (!image || !image->data || !KXIsSeedMapOfSize(seedMap, image->width, image->height)) return;
    // 4-channel images are copied only for the pixel types whose components the library knows.
    if (image->channels == 4 && image->pixelType != kKXPixelU8 && image->pixelType != kKXPixelU16 &&
        image->pixelType != kKXPixelFloat)
        return;
    const int w = image->width, h = image->height;
    const std::size_t bpp = (std::size_t)image->bytesPerPixel;
    for (int y = 0; y < h; ++y) {
        const uint16_t* s = seedMap->RowAs<const uint16_t>(y);
        for (int x = 0; x < w; ++x) {
            const int sx = s[2 * x], sy = s[2 * x + 1];
            // A seed names itself and needs no copy. The no-seed code 65535 exceeds w - 1 for a
            // supported size, so a mask without a single 0 leaves the image unchanged.
            if ((sx == x && sy == y) || sx > w - 1 || sy > h - 1) continue;
            // Working in place is sound without jitter because every source then names itself and
            // is not overwritten. A jittered seed may name a filled pixel; raster order then
            // decides whether its old or its new value is copied.
            std::memcpy(image->PixelAddress(x, y), image->PixelAddress(sx, sy), bpp);
        }
    }
}

namespace {

// A jittered coordinate: the full move when it stays inside 0..limit, else half of it, else none.
inline uint16_t JitteredCoordinate(int seed, float move, int limit)
{
    // With seed 10, move 8 and limit 15, the full move gives 18, which is outside, so half of it
    // gives 14. With limit 12 both fail and 10 is returned. A NaN move fails both range tests and
    // also keeps the seed.
    float full = (float)seed + move;
    if (full >= 0.0f && full <= (float)limit) return (uint16_t)KXTruncInt32(full);
    float half = (float)seed + move / 2.0f;
    if (half >= 0.0f && half <= (float)limit) return (uint16_t)KXTruncInt32(half);
    return (uint16_t)seed;
}

}  // namespace

// Each new seed depends only on the pixel's own seed, so the map is rewritten in place.
template <class T>
void KXVoronoiJitter(KXImage* seedMap, const KXImage* mask, float amount, const KXVoronoiJitterTables* tables)
{
    if (amount == 0.0f || !tables || !tables->xTable || !tables->yTable || tables->count == 0) return;
    if (!seedMap || !mask || !mask->data || mask->channels != 1 ||
        !KXIsSeedMapOfSize(seedMap, mask->width, mask->height))
        return;
    const int w = seedMap->width, h = seedMap->height;
    for (int y = 0; y < h; ++y) {
        uint16_t* s = seedMap->RowAs<uint16_t>(y);
        const T* m = mask->RowAs<const T>(y);
        for (int x = 0; x < w; ++x) {
            uint16_t* p = s + 2 * x;
            const int sx = p[0], sy = p[1];
            // A pixel without a usable seed becomes its own seed, which makes the later copy skip
            // it.
            if (sx > w - 1 || sy > h - 1) {
                p[0] = (uint16_t)x;
                p[1] = (uint16_t)y;
                continue;
            }
            if (m[x] == 0) continue;
            // Using y + 1 keeps row 0 from reading entry 0 for every x. For x = 5, y = 2 and 4
            // entries the index is 15 % 4 = 3. The product can exceed a signed 32-bit int, hence
            // the 64-bit operands.
            const std::size_t k = (std::size_t)(((uint64_t)x * (uint64_t)(y + 1)) % tables->count);
            // The horizontal move grows with the distance to the seed, while the vertical one
            // below does not. With amount 0.5, table value 0.5, x = 12 and seed 20 the move is
            // 0.25 * 8 = 2, giving 22 if the row is wide enough.
            p[0] = JitteredCoordinate(sx, amount * tables->xTable[k] * (float)(sx - x), w - 1);
            p[1] = JitteredCoordinate(sy, amount * tables->yTable[k], h - 1);
        }
    }
}

template void KXVoronoiJitter<uint8_t>(KXImage*, const KXImage*, float, const KXVoronoiJitterTables*);
template void KXVoronoiJitter<uint16_t>(KXImage*, const KXImage*, float, const KXVoronoiJitterTables*);
template void KXVoronoiJitter<float>(KXImage*, const KXImage*, float, const KXVoronoiJitterTables*);

namespace {

void FillThroughSeedMap(KXImage* image, const KXImage* mask, bool jitter, float amount,
                        const KXVoronoiJitterTables* tables)
{
    if (!image) return;
    std::unique_ptr<KXImage> seedMap(QN_NEW KXImage(1, image->width, image->height, 2, kKXPixelU16, 0));
    if (!mask || !image->data || !mask->data || mask->channels != 1 || mask->width != image->width ||
        mask->height != image->height || !KXVoronoiSizeSupported(image->width, image->height)) {
        fputs("input problem in KXVoronoiFill\n", stderr);
        return;
    }
    bool known = KXWithPixelType(mask->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXVoronoiPropagate<T>(image, mask, seedMap.get());
        if (jitter && mask->pixelType != kKXPixelU8) KXVoronoiJitter<T>(seedMap.get(), mask, amount, tables);
    });
    // For an unknown mask type no map was built, so nothing is copied.
    if (known) KXVoronoiCopySeeds(image, seedMap.get());
}

}  // namespace

void KXVoronoiFill(KXImage* image, const KXImage* mask) { FillThroughSeedMap(image, mask, false, 0.0f, nullptr); }

void KXVoronoiFillJittered(KXImage* image, const KXImage* mask, float amount, const KXVoronoiJitterTables* tables)
{
    FillThroughSeedMap(image, mask, true, amount, tables);
}
