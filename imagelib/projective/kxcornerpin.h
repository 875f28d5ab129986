#pragma once
// The corner pin: maps an image onto a quadrilateral (pin), or a quadrilateral of it back onto
// its rectangle (unpin), through a homography, with optional guides, a motion blur toward a
// second quad, sharpening and compositing over a background.
//
// Corners and anchors are given in a frame of frameWidth x frameHeight with y growing upwards;
// the frame is centred on the canvas (the larger of the foreground and dst in each direction).
//   method        1 a uv pass (the pinned image is replaced by its own normalised coordinates,
//                 then warped as by 2), 2 inverse warp, 4 uv lookup, any other forward warp
//   quadMode      1 show the corners (no warp), 2 pin, 3 unpin, 4 pin onto the rectangle of
//                 corners 0 and 2; any other value renders nothing (the uv lookup pins R -> Q)
//   scaleX, Y     about the canvas centre; 0 gives an empty result (or the background)
//   reserved      no effect
//   guides        draws guides into the pinned image before the warp: the quad in quad mode 1,
//                 else the frame of dst, its diagonals and an inner frame
//   filterMode    handed to the warp or the uv lookup
//   opacity       100 leaves the pinned image's alpha; any other value multiplies it
//   motionBlur    0 none; else a blur along the way from this quad to the second one
//   sharpenMode   KXImage::SharpenByMode of the result
// dst receives the result; a 16-bit background is stretched from the half range (0..32768) to the
// full range before the result is put over it. Returns 0, or the KXErr that stopped it (never
// raises); every working image is freed on every path. 5 (dst transparent black) for: no dst or
// background, a dst without 4 channels or of a pixel type outside 0..2, an image or frame below
// 2 x 2, and corners of which three lie on one line. A missing or empty foreground pins the
// background.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

int KXCornerPin(KXImage* dst, KXImage* background, KXImage* foreground, int method, int quadMode, float scaleX,
                float scaleY, unsigned char reserved, unsigned char guides, unsigned char overBackground,
                int filterMode, float opacity, float motionBlur, int sharpenMode, float x0, float x1, float x2,
                float x3, float anchorX, float y0, float y1, float y2, float y3, float anchorY, float angle,
                float secondAngle, float secondX0, float secondX1, float secondX2, float secondX3, float secondAnchorX,
                float secondY0, float secondY1, float secondY2, float secondY3, float secondAnchorY, float frameWidth,
                float frameHeight, QNIdleAndProgressClass* progress);

// KXCornerPin on handles; a null handle, or one without an image of non-zero size, passes no image.
int QNCornerPin(QNImage* dst, QNImage* background, QNImage* foreground, int method, int quadMode, float scaleX,
                float scaleY, unsigned char reserved, unsigned char guides, unsigned char overBackground,
                int filterMode, float opacity, float motionBlur, int sharpenMode, float x0, float x1, float x2,
                float x3, float anchorX, float y0, float y1, float y2, float y3, float anchorY, float angle,
                float secondAngle, float secondX0, float secondX1, float secondX2, float secondX3, float secondAnchorX,
                float secondY0, float secondY1, float secondY2, float secondY3, float secondAnchorY, float frameWidth,
                float frameHeight, QNIdleAndProgressClass* progress);
