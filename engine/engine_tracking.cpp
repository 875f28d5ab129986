// Tracking points as constraints of the motion estimation of a layer, and as an overlay.
#include "engine/engine_tracking.h"

#include "engine/vorlane3.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/flow/kxtrackingsets.h"
#include "imagelib/pixel/kxdraw.h"
#include "imagelib/projective/kxplotblend.h"
#include "imagelib/projective/kxtrackingdraw.h"

namespace {

// The tracking sets of a layer between a frame and its neighbour, lent by the engine.
struct EngineSets {
    Vorlane3* engine;
    int layer;
    float frame, neighbour;
    int Get(int set, int* count, float** x0, float** y0, float** x1, float** y1)
    {
        return engine->GetTrackingSet(layer, set, frame, neighbour, count, x0, y0, x1, y1);
    }
    void Release(float* x0, float* y0, float* x1, float* y1) { engine->ReleaseTrackingSet(x0, y0, x1, y1); }
};
using FetchedSet = KXLentTrackingSet<EngineSets>;

template <class Estimator>
void FeedTrackingSets(Vorlane3* engine, Estimator* estimator, int layer, int frame, int neighbourFrame, int width,
                      int height)
{
    EngineSets sets{engine, layer, (float)frame, (float)neighbourFrame};
    KXAddTrackingSets(estimator, engine->GetTrackingSetCount(layer), sets, (float)(width - 1), (float)(height - 1));
}

}  // namespace

void Vorlane3Internal::AddTrackingConstraints(Vorlane3* engine, KXOpticalFlowUChar* estimator, int layer,
                                              int frame, int neighbourFrame)
{
    FeedTrackingSets(engine, estimator, layer, frame, neighbourFrame, width, height);
}

void Vorlane3Internal::AddTrackingConstraints(Vorlane3* engine, KXMorphFlow* morph, int layer, int frame,
                                              int neighbourFrame)
{
    FeedTrackingSets(engine, morph, layer, frame, neighbourFrame, width, height);
}

void Vorlane3Internal::MarkTrackingPoints(Vorlane3* engine, KXImage* image, int layer, int frame,
                                          int neighbourFrame)
{
    KXMarkTrackingPoints(*engine, image, layer, (float)frame, (float)neighbourFrame, width, height,
                         [engine](int l, float, float) { return engine->GetTrackingSetCount(l); });
}

// ---- plotters ---------------------------------------------------------------------------------
// The overlay blends 16-bit pixels by coverage x 256 / 65535 (never quite the full colour); 8-bit
// and float pixels as the library's plotters do. The plain plotters draw into 3- and 4-channel
// images; a canvas also blends red into 1-channel ones and leaves wider pixels alone.

namespace {

const KXPlotLayout kOverlayRGBA = {0, 1, 2, 3, false, false};

}  // namespace

void PlotOverlayPixel8(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                       unsigned char c)
{
    KXPlotBlend<uint8_t, KXCoverageFraction>(static_cast<KXImage*>(image), x, y, r, g, b, c, kOverlayRGBA);
}

void PlotOverlayPixel16(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                        unsigned char c)
{
    KXPlotBlend<uint16_t, KXCoverageShortScale>(static_cast<KXImage*>(image), x, y, r, g, b, c, kOverlayRGBA);
}

void PlotOverlayPixelFloat(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                           unsigned char c)
{
    KXPlotBlend<float, KXCoverageFraction>(static_cast<KXImage*>(image), x, y, r, g, b, c, kOverlayRGBA);
}

void OverlayCanvas::Plot(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c)
{
    const KXPlotLayout layout = {posR, posG, posB, posA, false, true};
    switch (image ? image->pixelType : -1) {
    case kKXPixelU8: KXPlotBlend<uint8_t, KXCoverageFraction>(image, x, y, r, g, b, c, layout); break;
    case kKXPixelU16: KXPlotBlend<uint16_t, KXCoverageShortScale>(image, x, y, r, g, b, c, layout); break;
    case kKXPixelFloat: KXPlotBlend<float, KXCoverageFraction>(image, x, y, r, g, b, c, layout); break;
    default: break;
    }
}

void OverlayCanvas::PlotFunc(void* canvas, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                             unsigned char c)
{
    static_cast<OverlayCanvas*>(canvas)->Plot(x, y, r, g, b, c);
}

int Vorlane3::DrawTrackingOverlay(QNImage* handle, int layerA, int layerB, float frame, float thickness)
{
    KXImage* img = QNImage::ImageOf(handle);
    if (!img) return 0;
    KXPlotFunc plot;
    switch (img->pixelType) {
    case kKXPixelU8: plot = PlotOverlayPixel8; break;
    case kKXPixelU16: plot = PlotOverlayPixel16; break;
    case kKXPixelFloat: plot = PlotOverlayPixelFloat; break;
    default: return 0;
    }
    return KXDrawTrackingSets(*this, img, plot, layerA, layerB, frame, thickness,
                              [this](int layer, float, float) { return GetTrackingSetCount(layer); });
}
