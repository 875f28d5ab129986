// The retiming engine's tracking sets made visible: drawn as shapes, or marked point by point.
#include "imagelib/projective/kxplotblend.h"
#include "imagelib/projective/kxtrackingdraw.h"
#include "imagelib/retime/qntempiro4.h"

// Both methods pass the engine itself to a shared tracking routine, along with a callback to
// GetTrackingSetCount, so the routine can ask how many sets a layer has between two frames.
int QNTempiro4::DrawTrackingSets(QNImage* handle, int layerA, int layerB, float frame, float w)
{
    KXImage* image = QNImage::ImageOf(handle);
    const KXPlotFunc plot = KXPlotBlendFor(image);
    // Without a plot function, a fourth channel or pixels, nothing is drawn and the result is 0.
    if (!plot || image->channels < 4 || !image->data) return 0;
    return KXDrawTrackingSets(*this, image, plot, layerA, layerB, frame, w, [this](int layer, float from, float to) {
        return GetTrackingSetCount(layer, from, to);
    });
}

void QNTempiro4::MarkTrackingPoints(KXImage* image, int layer, int frameFrom, int frameTo)
{
    if (!image) return;
    KXMarkTrackingPoints(*this, image, layer, (float)frameFrom, (float)frameTo, image->width, image->height,
                         [this](int l, float from, float to) { return GetTrackingSetCount(l, from, to); });
}
