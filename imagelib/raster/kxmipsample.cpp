#include "imagelib/raster/kxmipsample.h"

void MipSampleF32(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<float, 4>(out, mipMap, lod, u, v);
}

void MipSampleU16(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint16_t, 4>(out, mipMap, lod, u, v);
}

void MipSampleU8(float* out, const KXMipMap* mipMap, float lod, float u, float v)
{
    kxraster::MipSample<uint8_t, 4>(out, mipMap, lod, u, v);
}
