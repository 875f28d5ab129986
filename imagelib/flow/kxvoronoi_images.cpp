/*
 * Computes images from the offset or distance between each pixel and its nearest seed. Three
 * entries first run SeedMapOfImage, which reads the float image as its own mask, and then
 * overwrite that same image with a glow or a distance; the map must therefore be complete before
 * the first pixel is written. The other entries expect a seed map that is already built. All of
 * them get their geometry from SeedOffset, directly or through SeedDistance. Inputs that do not
 * fit are marked, reported or ignored, depending on the entry.
 */
#include "imagelib/flow/kxvoronoi_images.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imagelib/core/kxnumeric.h"
#include "imagelib/core/kxpixeltypes.h"
#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/flow/kxvoronoi_passes.h"

namespace {

// Offset to the seed of (x, y); the no-seed code gives a large but finite offset.
struct Offset {
    float dx, dy;
};
inline Offset SeedOffset(const KXImage* seedMap, int x, int y)
{
    const uint16_t* s = seedMap->RowAs<const uint16_t>(y) + 2 * x;
    // The coordinates are widened to int before subtracting, so offsets may be negative: pixel
    // (10, 4) with seed (7, 8) gives (-3, 4), and SeedDistance returns 5.
    return {(float)((int)s[0] - x), (float)((int)s[1] - y)};
}
// Distance in single precision; the squares are summed in double so the no-seed code cannot
// overflow anything.
inline float SeedDistance(const KXImage* seedMap, int x, int y)
{
    const Offset o = SeedOffset(seedMap, x, y);
    return (float)std::sqrt((double)o.dx * o.dx + (double)o.dy * o.dy);
}

bool IsFloat1(const KXImage* img) { return img && img->data && img->channels == 1 && img->pixelType == kKXPixelFloat; }

// Every byte of the image set to 1: the mark of inputs that failed the checks.
void MarkBadInput(KXImage* image)
{
    if (!image || !image->data) return;
    // Goes row by row and touches just the pixel bytes of each row. A float pixel ends up with the
    // bits 0x01010101, a tiny positive number.
    for (int y = 0; y < image->height; ++y) std::memset(image->Row(y), 1, image->PixelBytesPerRow());
}

// Runs body(x, y, float& value) over a 1-channel float image.
template <class Body>
void ForEachValue(KXImage* image, Body&& body)
{
    // The value is passed by reference, so a body can read the old pixel and replace it in one
    // step, as the fall-off does.
    for (int y = 0; y < image->height; ++y) {
        float* row = image->RowAs<float>(y);
        for (int x = 0; x < image->width; ++x) body(x, y, row[x]);
    }
}

bool EncodingInputsUsable(const KXImage* output, const KXImage* seedMap, const KXImage* height)
{
    // A failure is reported on stderr and leaves the output's pixels as they were, unlike
    // MarkBadInput. The pointer tests must precede the size tests that dereference them.
    if (!output || !output->data || !seedMap || !height || !height->data ||
        !KXIsSeedMapOfSize(seedMap, height->width, height->height) || height->channels != 1 ||
        height->pixelType != kKXPixelFloat || output->channels != 4 || output->width != seedMap->width ||
        output->height != seedMap->height) {
        fputs("input problem in KXVoronoiFill\n", stderr);
        return false;
    }
    return true;
}

// The per-type codes of a normal map: a component c in -1..1 and the code of m = 0.
template <class T>
struct NormalCode;
template <>
struct NormalCode<uint8_t> {
    // Adding 0.5 turns the truncation into rounding: -1 gives 0, 0 gives 128 (the same as kMid)
    // and 1 gives 255.5, cut to 255.
    static uint8_t Encode(double c) { return KXTruncClampU8((c + 1.0) * 127.5 + 0.5); }
    static constexpr uint8_t kMid = 128, kFull = 255;
    static constexpr float kHeightScale = 1.0f;
};
template <>
struct NormalCode<uint16_t> {
    static uint16_t Encode(double c) { return KXTruncClampU16((c + 1.0) * 32767.5 + 0.5); }
    static constexpr uint16_t kMid = 32768, kFull = 65535;
    // 257 is 65535 / 255, which takes a height in 0..255 to the full 16-bit range.
    static constexpr float kHeightScale = 257.0f;
};
template <>
struct NormalCode<float> {
    // Float output stays in 0..255 units without rounding, so c = 0 gives exactly kMid.
    static float Encode(double c) { return (float)((c + 1.0) * 127.5); }
    static constexpr float kMid = 127.5f, kFull = 255.0f;
    static constexpr float kHeightScale = 1.0f;
};

// The checks and the seed map shared by the three entries; false (the image marked) when the
// inputs do not fit together.
bool SeedMapOfImage(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch)
{
    // KXVoronoiSeedMap returns silently on bad input, so the checks are made here as well to let
    // the caller stop and the image be marked.
    if (!IsFloat1(image) || !KXIsSeedMapOfSize(seedMap, image->width, image->height) ||
        !KXIsSeedMapOfSize(passScratch, image->width, image->height) ||
        !KXIsSeedMapOfSize(resultScratch, image->width, image->height) ||
        !KXVoronoiSizeSupported(image->width, image->height)) {
        MarkBadInput(image);
        return false;
    }
    KXVoronoiSeedMap(seedMap, image, passScratch, resultScratch);
    return true;
}

}  // namespace

void KXVoronoiGlow(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch, float percent,
                   float peak)
{
    if (!SeedMapOfImage(image, seedMap, passScratch, resultScratch)) return;
    KXVoronoiFalloff(image, seedMap, percent, peak);
}

void KXVoronoiGlowSoft(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch,
                       float percent, float radius)
{
    if (!SeedMapOfImage(image, seedMap, passScratch, resultScratch)) return;
    // Blurring the seed coordinates smooths the field across the borders between cells.
    seedMap->BlurGaussian(radius, 0);
    // The fall-off still reads the original image values to tell which pixels fade, so it has to
    // follow the seed map step and not precede it.
    KXVoronoiFalloff(image, seedMap, percent, 255.0f);
}

void KXVoronoiDistance(KXImage* image, KXImage* seedMap, KXImage* passScratch, KXImage* resultScratch,
                       float percent, float range)
{
    if (!SeedMapOfImage(image, seedMap, passScratch, resultScratch)) return;
    // With range 50 and percent 100 the slope is 5.1 per pixel: distance 10 gives 51, and 255 is
    // reached at distance 50.
    const float k = 255.0f / range * (percent / 100.0f);
    ForEachValue(image, [&](int x, int y, float& v) {
        const float d = SeedDistance(seedMap, x, y);
        // A range of 0 gives an infinite slope: 0 at the seeds, 255 everywhere else.
        const float g = d == 0.0f ? 0.0f : k * d;
        // Written so that a NaN fails the comparison and becomes 255.
        v = g < 255.0f ? g : 255.0f;
    });
}

void KXVoronoiOffsets(KXImage* image, const KXImage* seedMap, float radius)
{
    if (!image || !image->data || image->pixelType != kKXPixelFloat || image->channels != 2 ||
        !KXIsSeedMapOfSize(seedMap, image->width, image->height))
        return;
    for (int y = 0; y < image->height; ++y) {
        float* p = image->RowAs<float>(y);
        for (int x = 0; x < image->width; ++x, p += 2) {
            const Offset o = SeedOffset(seedMap, x, y);
            p[0] = o.dx;
            p[1] = o.dy;
        }
    }
    // The blur runs after all offsets are stored, so it averages signed displacements and not
    // absolute coordinates.
    if (radius != 0.0f) image->BlurGaussian(radius, 0);
}

void KXVoronoiFalloff(KXImage* image, const KXImage* seedMap, float percent, float peak)
{
    if (!IsFloat1(image) || !KXIsSeedMapOfSize(seedMap, image->width, image->height)) return;
    // Distances are measured as a share of the diagonal, which makes the fade independent of the
    // image's resolution.
    const float diag = (float)std::sqrt((double)image->width * image->width + (double)image->height * image->height);
    const float slope = percent / 100.0f * peak;
    ForEachValue(image, [&](int x, int y, float& v) {
        // Pixels at 0 or below get the full peak without a distance. With an unblurred map built
        // from this image, an unsaturated pixel above 0 is its own seed, so its distance is 0 and
        // it gets the peak too.
        if (v > 0.0f) {
            // In a 300 by 400 image the diagonal is 500. With percent 200 and peak 255 the slope
            // is 510, so distance 100 gives t = 102 and the value 153; the glow reaches 0 at
            // distance 250.
            const float t = SeedDistance(seedMap, x, y) / diag * slope;
            v = t < peak ? peak - t : 0.0f;
        } else {
            v = peak;
        }
    });
}

void KXVoronoiDistanceRamp(KXImage* image, const KXImage* seedMap, float percent)
{
    if (!IsFloat1(image) || !KXIsSeedMapOfSize(seedMap, image->width, image->height)) {
        MarkBadInput(image);
        return;
    }
    // R is a percentage of the longer side, in pixels.
    const float R = percent / 100.0f * (float)(seedMap->width > seedMap->height ? seedMap->width : seedMap->height);
    ForEachValue(image, [&](int x, int y, float& v) {
        const float d = SeedDistance(seedMap, x, y);
        // The test against R also covers R = 0: every distance is at least 0, so all pixels become
        // 255 and the division below is not reached.
        if (d >= 255.0f || d >= R) {
            v = 255.0f;
            return;
        }
        // This reduces to 255 * 255 * d / R - 0.5. With R = 510, distance 1 gives 127, distance 2
        // gives 254.5 and distance 3 exceeds 255 and is clamped.
        const float e = 255.0f - ((R - 255.0f * d) / R * 255.0f + 0.5f);
        // At a seed e is -0.5, which becomes 0; the negated test sends a NaN to 0 as well.
        v = !(e > 0.0f) ? 0.0f : (e >= 255.0f ? 255.0f : e);
    });
}

void KXVoronoiNormalMap(KXImage* output, const KXImage* seedMap, const KXImage* height)
{
    if (!EncodingInputsUsable(output, seedMap, height)) return;
    KXWithPixelType(output->pixelType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        using Code = NormalCode<T>;
        for (int y = 0; y < output->height; ++y) {
            T* p = output->RowAs<T>(y);
            const float* hr = height->RowAs<const float>(y);
            for (int x = 0; x < output->width; ++x, p += 4) {
                const Offset o = SeedOffset(seedMap, x, y);
                // Only the height takes the type's scale; the offsets stay in pixels.
                const double l = (double)(hr[x] * Code::kHeightScale);
                const double m = std::sqrt((double)o.dx * o.dx + (double)o.dy * o.dy + l * l);
                // A seed pixel with height 0 has no direction. It gets the code of a vector
                // pointing straight along the third axis, which also avoids dividing 0 by 0.
                if (m == 0.0) {
                    p[0] = p[1] = Code::kMid;
                    p[2] = p[3] = Code::kFull;
                    continue;
                }
                // For offset (3, 4) and height 0 the length is 5, so the 8-bit codes of the first
                // and third components are 204 for 0.6 and 128 for 0.
                p[0] = Code::Encode(o.dx / m);
                p[1] = Code::Encode(o.dy / m);
                p[2] = Code::Encode(l / m);
                p[3] = Code::kFull;
            }
        }
    });
}

void KXVoronoiVectorImage(KXImage* output, const KXImage* seedMap, const KXImage* height)
{
    if (!EncodingInputsUsable(output, seedMap, height)) return;
    // The longer side bounds every offset to a real seed, so it serves as the 16-bit scale.
    const int M = output->width > output->height ? output->width : output->height;
    for (int y = 0; y < output->height; ++y) {
        const float* hr = height->RowAs<const float>(y);
        for (int x = 0; x < output->width; ++x) {
            const Offset o = SeedOffset(seedMap, x, y);
            // Output of any other pixel type passes the checks but is left unwritten.
            if (output->pixelType == kKXPixelU8) {
                uint8_t* p = output->RowAs<uint8_t>(y) + 4 * x;
                // One code step stands for two pixels, so offsets of -255..255 fit: 101 gives 50.5
                // + 127.5 = 178. Larger offsets are clamped.
                p[0] = KXRoundClampU8((double)o.dx * 0.5 + 127.5);
                p[1] = KXRoundClampU8((double)o.dy * 0.5 + 127.5);
                p[2] = KXRoundClampU8((double)hr[x]);
                p[3] = 255;
            } else if (output->pixelType == kKXPixelU16) {
                uint16_t* p = output->RowAs<uint16_t>(y) + 4 * x;
                // Maps -M..M onto 0..65536 with 32768 for no offset. With M = 1000 an offset of
                // 500 gives 49152; the clamp handles the no-seed code when it overshoots.
                p[0] = KXRoundClampU16(32768.0 / M * (M + (double)o.dx));
                p[1] = KXRoundClampU16(32768.0 / M * (M + (double)o.dy));
                p[2] = KXRoundClampU16((double)hr[x] * 257.0);
                p[3] = 65535;
            }
        }
    }
}
