/*
 * Works from the nearest front layer to the frontmost, blacking each one's prepared matte out of
 * the coverage; layer 0 has nothing in front and stays as it is.
 */
#include "imagelib/flow/kxlayercut.h"

#include "imagelib/core/kxchannel.h"
#include "imagelib/core/qnprogress.h"
#include "imagelib/pixel/kxlayermatte.h"

void KXCutFrontLayers(KXImage* visible, KXImage* const* mattes, const float* shrink, int layer, float white,
                      KXImagePtr& scratch, QNIdleAndProgressClass& progress)
{
    const int w = visible->width, h = visible->height;
    for (int j = layer - 1; j >= 0; --j) {
        if (!scratch || scratch->width != w || scratch->height != h) scratch = KXNewWorkImage(w, h, 1, kKXPixelFloat);
        KXImage* buffer = scratch.get();
        // Scaling and choking work in place, so they run on this copy and leave the caller's matte
        // unchanged.
        CopyCHannelIntoCHannel(buffer, 0, mattes[j], 0);
        buffer->Scale(1.0f / white);
        progress.Idle();
        buffer->MatteChoke(-shrink[j]);
        progress.Idle();
        RenderBlackMatte(visible, buffer);
        progress.Idle();
    }
}
