// Tracking points as constraints of the motion estimation of a layer, and as an overlay.
#include "engine/engine_tracking.h"

#include <cmath>

#include "engine/vorlane3.h"
#include "imagelib/core/kxnumeric.h"
#include "imagelib/flow/kxtrackingsets.h"
#include "imagelib/pixel/kxdraw.h"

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

inline bool Inside(const KXImage* img, int x, int y)
{
    return img && img->data && x >= 0 && y >= 0 && x < img->width && y < img->height;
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
    const int n = engine->GetTrackingSetCount(layer);
    auto mark = [&](float fx, float fy) {
        if (!(fx >= 0.0f && fx <= (float)(width - 1) && fy >= 0.0f && fy <= (float)(height - 1))) return;
        const int x = KXTruncInt32(fx), y = KXTruncInt32(fy);
        if (!Inside(image, x, y) || image->channels < 4) return;
        uint8_t* p = image->PixelAddress(x, y);
        switch (image->pixelType) {
        case kKXPixelU8: p[0] = p[3] = 255; break;
        case kKXPixelU16: reinterpret_cast<uint16_t*>(p)[0] = reinterpret_cast<uint16_t*>(p)[3] = 65535; break;
        case kKXPixelFloat: reinterpret_cast<float*>(p)[0] = reinterpret_cast<float*>(p)[3] = 1.0f; break;
        default: break;
        }
    };
    EngineSets sets{engine, layer, (float)frame, (float)neighbourFrame};
    for (int s = 0; s < n; ++s) {
        FetchedSet set(sets, s);
        for (int i = 0; i < set.count; ++i) {
            mark(set.x0[i], set.y0[i]);
            mark(set.x1[i], set.y1[i]);
        }
    }
}

// ---- plotters ---------------------------------------------------------------------------------

namespace {

struct Positions {
    int r, g, b, a;
    bool canvas;  // a canvas also blends red into 1-channel images
};
const Positions kRGBA = {0, 1, 2, 3, false};

void Blend8(KXImage* img, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c,
            Positions pos)
{
    if (!Inside(img, x, y) || c == 0) return;
    uint8_t* p = img->PixelAddress(x, y);
    const float a = (float)c / 255.0f;
    const unsigned char col[3] = {r, g, b};
    const int at[3] = {pos.r, pos.g, pos.b};
    if (img->channels == 4) {
        if (c == 255) {
            for (int k = 0; k < 3; ++k) p[at[k]] = col[k];
            p[pos.a] = 255;
            return;
        }
        for (int k = 0; k < 3; ++k) p[at[k]] = KXCastU8((float)p[at[k]] + a * ((float)col[k] - (float)p[at[k]]) + 0.5f);
        p[pos.a] = KXCastU8((float)p[pos.a] + a * (255.0f - (float)p[pos.a]) + 0.5f);
    } else if (img->channels == 3) {
        for (int k = 0; k < 3; ++k)
            p[k] = c == 255 ? col[k] : KXCastU8((float)p[k] + a * ((float)col[k] - (float)p[k]));
    } else if (img->channels == 1 && pos.canvas) {
        p[0] = c == 255 ? r : KXCastU8((float)p[0] + a * ((float)r - (float)p[0]));
    }
}

void Blend16(KXImage* img, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c,
             Positions pos)
{
    if (!Inside(img, x, y) || c == 0) return;
    uint16_t* p = reinterpret_cast<uint16_t*>(img->PixelAddress(x, y));
    const float a = (float)c * 256.0f / 65535.0f;
    const float col[3] = {(float)r * 256.0f, (float)g * 256.0f, (float)b * 256.0f};
    if (img->channels == 4 || img->channels == 3) {
        const int at[3] = {img->channels == 4 ? pos.r : 0, img->channels == 4 ? pos.g : 1, img->channels == 4 ? pos.b : 2};
        for (int k = 0; k < 3; ++k) p[at[k]] = KXCastU16((float)p[at[k]] + a * (col[k] - (float)p[at[k]]));
        if (img->channels == 4) p[pos.a] = KXCastU16((float)p[pos.a] + a * (65535.0f - (float)p[pos.a]));
    } else if (img->channels == 1 && pos.canvas) {
        p[0] = KXCastU16((float)p[0] + a * (col[0] - (float)p[0]));
    }
}

void BlendFloat(KXImage* img, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c,
                Positions pos)
{
    if (!Inside(img, x, y) || c == 0 || img->channels != 4) return;
    float* p = reinterpret_cast<float*>(img->PixelAddress(x, y));
    const float a = (float)c / 255.0f;
    const float col[3] = {(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f};
    const int at[3] = {pos.r, pos.g, pos.b};
    if (c == 255) {
        for (int k = 0; k < 3; ++k) p[at[k]] = col[k];
        p[pos.a] = 1.0f;
        return;
    }
    for (int k = 0; k < 3; ++k) p[at[k]] = p[at[k]] + a * (col[k] - p[at[k]]);
    p[pos.a] = p[pos.a] + a * (1.0f - p[pos.a]);
}

}  // namespace

// The plain plotters blend only into 3- and 4-channel images (one-channel blending belongs to
// the canvas, which knows where red goes).
void PlotOverlayPixel8(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                       unsigned char c)
{
    Blend8(static_cast<KXImage*>(image), x, y, r, g, b, c, kRGBA);
}

void PlotOverlayPixel16(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                        unsigned char c)
{
    Blend16(static_cast<KXImage*>(image), x, y, r, g, b, c, kRGBA);
}

void PlotOverlayPixelFloat(void* image, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                           unsigned char c)
{
    BlendFloat(static_cast<KXImage*>(image), x, y, r, g, b, c, kRGBA);
}

void OverlayCanvas::Plot(int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char c)
{
    const Positions pos = {posR, posG, posB, posA, true};
    switch (image ? image->pixelType : -1) {
    case kKXPixelU8: Blend8(image, x, y, r, g, b, c, pos); break;
    case kKXPixelU16: Blend16(image, x, y, r, g, b, c, pos); break;
    case kKXPixelFloat: BlendFloat(image, x, y, r, g, b, c, pos); break;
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
    const int hi = layerA > layerB ? layerA : layerB;
    const int lo = layerA > layerB ? layerB : layerA;
    unsigned char r = 255, g = 0, b = 0;
    try {
        for (int layer = hi; layer >= lo; --layer) {
            const int n = GetTrackingSetCount(layer);
            if (n == 0) continue;
            const float w = 1.5f * thickness, t = thickness;
            for (int s = 0; s < n; ++s) {
                GetOverlayColor(layer, s, frame, &r, &g, &b);
                EngineSets sets{this, layer, frame, frame};
                FetchedSet set(sets, s);
                const float* x = set.x0;
                const float* y = set.y0;
                if (set.count == 1) {
                    KXDrawThickLine(img, x[0] - 3 * t, y[0], x[0] + 3 * t, y[0], w, r, g, b, plot);
                    KXDrawThickLine(img, x[0], y[0] - 3 * t, x[0], y[0] + 3 * t, w, r, g, b, plot);
                } else if (set.count == 2 && std::fabs((double)x[0] - x[1]) < 0.01 &&
                           std::fabs((double)y[0] - y[1]) < 0.01) {
                    KXDrawThickLine(img, x[0], y[0], x[0], y[0], 4 * t, r, g, b, plot);
                } else {
                    for (int i = 0; i + 1 < set.count; ++i)
                        KXDrawThickLine(img, x[i], y[i], x[i + 1], y[i + 1], w, r, g, b, plot);
                }
            }
        }
    } catch (KXErr e) {
        return e;
    }
    return 0;
}
