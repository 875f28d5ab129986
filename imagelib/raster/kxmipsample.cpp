/*
 * Gives the mip-map sampling template named entry points, one per supported component type and
 * channel count. Each fixes the two template arguments and passes the rest through, and the
 * one-channel forms return the value instead of filling an array. None checks that the pyramid
 * matches its name, so the caller must choose by the levels' type and channels.
 */
#include "imagelib/raster/kxmipsample.h"

void MipSampleF32(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<float, 4>(out, mipMap, lod, u, v);
}

void MipSampleU16(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint16_t, 4>(out, mipMap, lod, u, v);
}

// Results stay on the byte scale: levels sampling 100 and 200, blended with weight 0.25, give
// 125.0.
void MipSampleU8(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint8_t, 4>(out, mipMap, lod, u, v);
}

void MipSampleU8_2ch(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint8_t, 2>(out, mipMap, lod, u, v);
}

void MipSampleU8_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint8_t, 3>(out, mipMap, lod, u, v);
}

void MipSampleU16_2ch(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint16_t, 2>(out, mipMap, lod, u, v);
}

void MipSampleU16_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint16_t, 3>(out, mipMap, lod, u, v);
}

void MipSampleF32_3ch(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<float, 3>(out, mipMap, lod, u, v);
}

float MipSampleF32_1ch(const KXMipMap* mipMap, float lod, float u, float v)
{
    // Set on every path, since level 0 or another chosen level is sampled before any early return.
    float out;
    kxraster::MipSample<float, 1>(&out, mipMap, lod, u, v);
    return out;
}

float MipSampleU16_1ch(const KXMipMap* mipMap, float lod, float u, float v)
{
    float out;
    kxraster::MipSample<uint16_t, 1>(&out, mipMap, lod, u, v);
    return out;
}

float MipSampleU8_1ch(const KXMipMap* mipMap, float lod, float u, float v)
{
    float out;
    kxraster::MipSample<uint8_t, 1>(&out, mipMap, lod, u, v);
    return out;
}

void BilinearSampleF32_2ch(const KXImage* image, float x, float y, float* out)
{
    kxraster::BilinearAt<float, 2>(*image, image->lastColumn, image->lastRow, image->rowStep, x, y, out);
}
