// Flow border zeroing.
#include "imagelib/flow/kxzeroflowborder.h"

void KXZeroFlowBorder(KXImage* flow)
{
    if (!flow || !flow->data || flow->pixelType != kKXPixelFloat || flow->channels < 2) return;
    // An empty side would make right or bottom -1 and send the writes outside the image.
    if (flow->width <= 0 || flow->height <= 0) return;
    auto zero = [flow](int x, int y) {
        float* v = reinterpret_cast<float*>(flow->PixelAddress(x, y));
        v[0] = 0.0f;
        v[1] = 0.0f;
    };
    const int right = flow->width - 1, bottom = flow->height - 1;
    // Corners, and the sides of a one-pixel-wide flow, are written twice, with the same zeros.
    for (int y = 0; y <= bottom; ++y) {
        zero(0, y);
        zero(right, y);
    }
    for (int x = 0; x <= right; ++x) {
        zero(x, 0);
        zero(x, bottom);
    }
}
