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
    // The lookup asks for a set by its number alone; the layer and both frame times are filled in
    // here, in the order the engine's getter expects them.
    int Get(int set, int* count, float** x0, float** y0, float** x1, float** y1)
    {
        return engine->GetTrackingSet(layer, set, frame, neighbour, count, x0, y0, x1, y1);
    }
    // Takes the same four arrays that Get handed out, so an engine that allocates them per request
    // can free them here.
    void Release(float* x0, float* y0, float* x1, float* y1) { engine->ReleaseTrackingSet(x0, y0, x1, y1); }
};
using FetchedSet = KXLentTrackingSet<EngineSets>;

// One body serves both estimators. The last two arguments are the largest pixel coordinates, not
// the size: a 1920 x 1080 frame passes 1919 and 1079.
template <class Estimator>
void FeedTrackingSets(Vorlane3* engine, Estimator* estimator, int layer, int frame, int neighbourFrame, int width,
                      int height)
{
    EngineSets sets{engine, layer, (float)frame, (float)neighbourFrame};
    KXAddTrackingSets(estimator, engine->GetTrackingSetCount(layer), sets, (float)(width - 1), (float)(height - 1));
}

}  // namespace

// The width and height are those of the state, so SetSize must have run for this frame before
// constraints are added.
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
    // The set count depends on the layer alone here, so the callback drops the two frame times it
    // is given.
    KXMarkTrackingPoints(*engine, image, layer, (float)frame, (float)neighbourFrame, width, height,
                         [engine](int l, float, float) { return engine->GetTrackingSetCount(l); });
}

// ---- plotters ---------------------------------------------------------------------------------

void OverlayCanvas::Plot(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c)
{
    const KXPlotLayout layout = {posR, posG, posB, posA, false, true};
    // A canvas without an image passes -1 as its pixel type, which keeps the null pointer from
    // being read here.
    KXWithPixelType(image ? image->pixelType : -1, [&](auto tag) {
        using T = typename decltype(tag)::type;
        KXPlotBlend<T, KXCoverageOf<T, KXCoverageShortScale>>(image, x, y, r, g, b, c, layout);
    });
}

void OverlayCanvas::PlotFunc(void* canvas, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                             unsigned char c)
{
    // The cast is unchecked: whoever passes this function as a plotter must pass an OverlayCanvas
    // as its target, not the image itself.
    static_cast<OverlayCanvas*>(canvas)->Plot(x, y, r, g, b, c);
}

int Vorlane3::DrawTrackingOverlay(QNImage* handle, int layerA, int layerB, float frame, float thickness)
{
    KXImage* img = QNImage::ImageOf(handle);
    if (!img) return 0;
    // The plotter is picked once for the whole image from its pixel type. A null plotter ends the
    // call with 0 and nothing drawn.
    const KXPlotFunc plot = KXPlotBlendForType<KXCoverageShortScale, kOverlayRGBA>(img->pixelType);
    if (!plot) return 0;
    return KXDrawTrackingSets(*this, img, plot, layerA, layerB, frame, thickness,
                              [this](int layer, float, float) { return GetTrackingSetCount(layer); });
}
