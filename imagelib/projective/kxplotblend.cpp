// The plotter of R, G, B, A images by pixel type.
#include "imagelib/projective/kxplotblend.h"

KXPlotFunc KXPlotBlendFor(const KXImage* image)
{
    return KXPlotBlendForType<KXCoverageFraction, kKXPlotRGBA>(image ? image->pixelType : -1);
}
