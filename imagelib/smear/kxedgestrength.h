#pragma once
// Edge strength of 1-channel float images on the 0..255 scale: the Sobel magnitude scaled by
// 1 / (4 sqrt 2), and edge images of the gamma-compressed magnitude at step edges.
#include "imagelib/core/kxsobel.h"

// The Sobel magnitude at (x, y) of the first channel of a float image, sqrt(gx^2 + gy^2) /
// (4 sqrt 2). SobelMagnitude(src, x, y) needs 1 <= x <= width - 2 and 1 <= y <= height - 2;
// SobelMagnitude<KXBorderMirror>(src, x, y) takes any pixel of an image of 2 x 2 or more,
// reflecting the neighbours that fall outside.
template <class Border = KXBorderInterior>
inline float SobelMagnitude(const KXImage* src, int x, int y)
{
    return (float)(KXSobelLength(KXWindowAt<Border, float>(src, x, y)) * 0.17677669529664);
}

// dst (1 channel, 8-bit, 16-bit or float, the source's size; 0..255 in every type) := at every
// pixel of the float source that sits on a step edge, the gamma table at its Sobel magnitude;
// 0 elsewhere. A destination that does not fit, a source that is not float or an image
// narrower or lower than 2 pixels gives 127 in every component. Calling thread.
void EdgeStrengthGamma(KXImage* dst, const KXImage* src);
