#pragma once
// How an image sits in a larger coordinate space: its full size, an optional data window (also
// kept as a rectangle normalised to 0..1) and the position of its pixel (0, 0). The overlap of
// two regions becomes a destination position and a source rectangle in pixels.
#include "imagelib/core/kximage.h"

// A rectangle of the shared space: corners (x0, y0) and (x1, y1).
struct KXRegionRect {
    float x0, y0, x1, y1;
};

struct KXRegion {
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // the data window, normalised to the full size
    float unitScale = 1;
    float aspect = 1;   // fullHeight / fullWidth
    int isPartial = 0;  // the normalised rectangle is not (0, 0, 1, 1)
    int windowWidth = 65, windowHeight = 65;
    int fullWidth = 65, fullHeight = 65;
    int windowX = 0, windowY = 0;
    int windowLastX = 64, windowLastY = 64;  // inclusive
    int lastX = 64, lastY = 64;
    float lastXf = 64;
    unsigned char hasWindow = 0;   // 0: the data window is the whole image
    int originX = 0, originY = 0;  // where pixel (0, 0) lies in the shared space
    int refWidth = 64, refHeight = 64;
    float pixelWidth = 1.0f / 65, pixelHeight = 1.0f / 65;
    int reserved0 = 0, reserved1 = 0;

    // Full size in pixels; keeps the window in step.
    void SetFullSize(int width, int height);
    // The normalised data window; a window other than (0, 0, 1, 1) is partial and used.
    void SetRect(float nx0, float ny0, float nx1, float ny1);
    // Recomputes the window in pixels from the normalised rectangle (or the full size when
    // there is no window), the aspect and the unit scale.
    void UpdateWindow();
    // The data window in the region's pixels, as a rectangle (extents of at least 1e-7).
    KXRegionRect DataRect() const;
    // Moves a rectangle of the shared space into this region's pixels.
    void ToLocal(KXRegionRect& rect) const;
};

// The overlap of the two data windows as a destination position and a source rectangle.
// 0, or 5 when no rectangle results (outputs then unset). Null regions give 0 and an empty
// rectangle.
int KXRegionOverlap(const KXRegion* dstRegion, const KXRegion* srcRegion, int* dstX, int* dstY, int* srcX, int* srcY,
                    int* width, int* height);
// The overlap of src laid into dst, mixed by its alpha (Paste) or copied (Copy); always 0.
int KXRegionPaste(KXImage* dst, const KXRegion* dstRegion, const KXImage* src, const KXRegion* srcRegion);
int KXRegionCopy(KXImage* dst, const KXRegion* dstRegion, const KXImage* src, const KXRegion* srcRegion);
