// The plotters of R, G, B, A images by pixel type.
#include "imagelib/projective/kxplotblend.h"

void KXPlotBlendU8(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char coverage)
{
    KXPlotBlend<uint8_t, KXCoverageFraction>(static_cast<KXImage*>(image), x, y, r, g, b, coverage, kKXPlotRGBA);
}

void KXPlotBlendU16(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char coverage)
{
    KXPlotBlend<uint16_t, KXCoverageFraction>(static_cast<KXImage*>(image), x, y, r, g, b, coverage, kKXPlotRGBA);
}

void KXPlotBlendF32(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char coverage)
{
    KXPlotBlend<float, KXCoverageFraction>(static_cast<KXImage*>(image), x, y, r, g, b, coverage, kKXPlotRGBA);
}

KXPlotFunc KXPlotBlendFor(const KXImage* image)
{
    switch (image ? image->pixelType : -1) {
    case kKXPixelU8: return KXPlotBlendU8;
    case kKXPixelU16: return KXPlotBlendU16;
    case kKXPixelFloat: return KXPlotBlendF32;
    default: return nullptr;
    }
}
