// The typed names of the alpha-aware gradient.
#include "imagelib/uvmap/kxuvmap_gradient.h"

void UVMapGradientU8(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY)
{
    // Codes become float before the subtraction, so falling values keep their sign: neighbours 200
    // and 50 give -75.
    UVMapGradient<uint8_t>(dxOut, dyOut, channel, image, x, y, maxX, maxY);
}

void UVMapGradientU16(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY)
{
    // Float holds every 16-bit code exactly, so the difference itself adds no rounding.
    UVMapGradient<uint16_t>(dxOut, dyOut, channel, image, x, y, maxX, maxY);
}

void UVMapGradientF32(float* dxOut, float* dyOut, int channel, const KXImage* image, int x, int y, int maxX, int maxY)
{
    UVMapGradient<float>(dxOut, dyOut, channel, image, x, y, maxX, maxY);
}
