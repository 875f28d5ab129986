#pragma once
// Trilinear samples of a mip-map for the splatting warps: at a level of detail and a position
// normalised to every level (u = 0 the centre of the first column, 1 that of the last; v alike
// for rows, in logical row order), in the units of the levels' components, never rescaled.
//
// Within a level the sample is the raster bilinear cell (kxrastertap.h): four channels in the
// weighted form, one to three in two steps, positions held inside the level.
//
// Extension point: MipSample is one template over the component type T and the channel count N;
// a pyramid of another channel count gets its named sampler as one more thin wrapper below.
#include "imagelib/raster/kxrastertap.h"
#include "imagelib/warp/kxmipmap.h"
#include "imagelib/warp/kxmipmap_sample.h"

namespace kxraster {

// Bilinear sample of one level at normalised (u, v).
template <class T, int N>
inline void MipLevelSample(const KXImage& level, float u, float v, float* out)
{
    BilinearAt<T, N>(level, level.lastColumn, level.lastRow, level.rowStep, u * (float)level.lastColumn,
                     v * (float)level.lastRow, out);
}

// A level of detail at or below 0 (or NaN) samples level 0 alone, one at or above the last
// level's index the last level alone; in between the two levels around it are blended,
// s0 + (s1 - s0) t per channel. The pyramid needs at least one level of N channels of type T.
template <class T, int N>
inline void MipSample(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    const KXMipLevels sel = KXChooseMipLevels(mipMap->levelCount, lod);
    MipLevelSample<T, N>(*mipMap->levels[sel.g], u, v, out);
    if (!sel.blend) return;
    float s1[N];
    MipLevelSample<T, N>(*mipMap->levels[sel.g + 1], u, v, s1);
    for (int c = 0; c < N; ++c) out[c] = out[c] + (s1[c] - out[c]) * sel.t;
}

}  // namespace kxraster

// Four-channel pyramids of float, unsigned 16-bit and unsigned 8-bit levels.
void MipSampleF32(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleU16(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleU8(float* out, const KXMipMap* mipMap, float lod, float u, float v);

// Two- and three-channel pyramids.
void MipSampleU8_2ch(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleU8_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleU16_2ch(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleU16_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v);
void MipSampleF32_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v);

// One-channel pyramids: the sample itself.
float MipSampleF32_1ch(const KXMipMap* mipMap, float lod, float u, float v);
float MipSampleU16_1ch(const KXMipMap* mipMap, float lod, float u, float v);
float MipSampleU8_1ch(const KXMipMap* mipMap, float lod, float u, float v);

// One level of a two-channel float pyramid at (x, y) in that level's own pixels: the step that
// MipSample takes in each level it reads.
void BilinearSampleF32_2ch(const KXImage* image, float x, float y, float* out);
