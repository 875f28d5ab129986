// The warped dissolves and the mode entry over them: compositions of the frame preparation with
// a mover each, and of the final mixes.
#include "imagelib/dissolve/kxwarpeddissolve.h"

#include <algorithm>
#include <cstdio>

#include "imagelib/dissolve/kxdissolve.h"
#include "imagelib/dissolve/kxwarpedframe.h"
#include "imagelib/flow/kxvoronoi.h"
#include "imagelib/warp/kxwarpinverse.h"

namespace {

// Builds in-between frames from two images, with w as the weight of A. The three warped dissolves
// check their inputs, set up the moved frames and the sharpening images, prepare A by 1 - w and
// then B by w, and mix the results, filling holes when mattes are in use. KXFlowDissolveInv picks
// one of these recipes or a simpler one by mode number. Preparation must finish before the mix,
// which reads only the moved frames and their mattes.
bool HasPixels(const KXImage* image) { return image && image->data; }

// The images every dissolve works on; without them nothing can be made or allocated.
void RequireImages(const KXImage* output, const KXImage* a, const KXImage* b)
{
    if (!HasPixels(output) || !HasPixels(a) || !HasPixels(b)) throw kKXErrInput;
}

// output := the dissolve of the moved frames by their mattes; then every pixel that neither frame
// covers fully is filled from the nearest pixel that one does, and matteA keeps that hole mask.
void DissolveAndFillHoles(KXImage* output, const KXImage* movedA, const KXImage* movedB, float t, KXImage* matteA,
                          const KXImage* matteB)
{
    // The dissolve needs both mattes as coverage, so it runs before matteA is reused. Coverage 200
    // and 90 gives a maximum of 200 and an inverted 55, a hole to fill; 255 and 0 gives 0, and the
    // pixel is kept.
    KXMatteDissolve(output, movedA, movedB, t, matteA, matteB);
    matteA->Max(matteB);
    matteA->InvertBytes();
    KXVoronoiFill(output, matteA);
}

// The frame into the output's top-left corner, as far as both reach.
void CopyNearer(KXImage* output, const KXImage* frame)
{
    if (!HasPixels(output) || !HasPixels(frame) || output->channels != frame->channels) return;
    KXImage::CopyRegion(output, 0, 0, frame, 0, 0, std::min(output->width, frame->width),
                        std::min(output->height, frame->height));
}

}  // namespace

void KXWarpedDissolve(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                      KXImage* flowBA, KXImage* scratchA, KXImage* scratchB)
{
    RequireImages(output, a, b);
    KXMovedFrames moved(a, b, scratchA, scratchB);
    KXSharpenWork work(a);
    // The distances add up to 1: w = 0.75 moves A by 0.25 and B by 0.75, and both get the
    // sharpening strength 1 - 2 * 0.25 = 0.5.
    const float dA = 1.0f - w;
    KXPrepareFrame(KXGatherClipped{}, moved.a, a, flowBA, dA, work);
    // Reuses the matte and blur images of the previous call, which is finished with them once A is
    // sharpened.
    KXPrepareFrame(KXGatherClipped{}, moved.b, b, flowAB, w, work);
    KXCrossDissolve(output, moved.a, moved.b, dA);
}

void KXWarpedDissolveFill(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                          KXImage* flowBA, KXImage* scratchA, KXImage* scratchB, KXImage* matteA, KXImage* matteB)
{
    if (!matteA || !matteB) throw kKXErrInput;
    RequireImages(output, a, b);
    KXMovedFrames moved(a, b, scratchA, scratchB);
    KXSharpenWork work(a);
    const float dA = 1.0f - w;
    // With a null flow the mover is not run and the matte stays as the caller filled it, yet the
    // dissolve and the hole fill still read it.
    KXPrepareFrame(KXGatherWithValidity{matteA}, moved.a, a, flowBA, dA, work);
    KXPrepareFrame(KXGatherWithValidity{matteB}, moved.b, b, flowAB, w, work);
    DissolveAndFillHoles(output, moved.a, moved.b, dA, matteA, matteB);
}

void KXSplattedDissolve(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                        KXImage* flowBA, KXImage* scratchA, KXImage* scratchB, KXImage* matteA, KXImage* matteB,
                        QNIdleAndProgressClass* progress)
{
    // True when exactly one matte is given; testing matteA alone is therefore enough further down.
    if (!matteA != !matteB) throw kKXErrInput;
    RequireImages(output, a, b);
    if (a->channels != 4 || b->channels != 4) throw kKXErrInput;  // the splat takes nothing else
    KXMovedFrames moved(a, b, scratchA, scratchB);
    KXSharpenWork work(a);
    const float dA = 1.0f - w;
    // A splat pushes pixels from their own frame, so A takes flowAB here where the gathers take
    // flowBA.
    KXPrepareFrame(KXSplatAveraged{matteA, progress}, moved.a, a, flowAB, dA, work);
    KXPrepareFrame(KXSplatAveraged{matteB, progress}, moved.b, b, flowBA, w, work);
    if (matteA)
        DissolveAndFillHoles(output, moved.a, moved.b, dA, matteA, matteB);
    else
        KXCrossDissolve(output, moved.a, moved.b, dA);
}

void KXFlowDissolveInv(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                       KXImage* flowBA, int mode)
{
    // Tested before w can turn the mode into 0, so mode 5 with both flows null writes no image
    // even at w = 1.
    if (!flowAB && !flowBA && mode != 0 && mode != 2 && mode != 6) {
        std::fputs("KXFlowDissolveInv what?\n", stderr);
        return;
    }
    // The comparison in double decides the edges: 0.002f lies just above 0.002 and keeps its mode,
    // while 0.998f lies just above 0.998 and becomes mode 0.
    if ((double)w < 0.002 || (double)w > 0.998) mode = 0;
    KXZeroFlowBorder(flowAB);
    KXZeroFlowBorder(flowBA);
    const float dA = 1.0f - w;
    switch (mode) {
    case 0:
        CopyNearer(output, w < 0.5f ? b : a);
        return;
    case 1:
        // The frame nearer in time is used, so it moves by half the flow at most: w = 0.8 moves A
        // by 0.2.
        if (w >= 0.5f) {
            if (flowBA) KXGatherClipped{}(output, a, flowBA, dA);
        } else {
            if (flowAB) KXGatherClipped{}(output, b, flowAB, w);
        }
        return;
    case 2:
        KXCrossDissolve(output, a, b, dA);
        return;
    case 3: {
        RequireImages(output, a, b);
        // Both working images take A's format, the one that receives B included.
        KXMovedFrames moved(a, a, nullptr, nullptr);
        KXMoveFrame(KXGatherClipped{}, moved.a, a, flowBA, dA);
        KXMoveFrame(KXGatherClipped{}, moved.b, b, flowAB, w);
        KXCrossDissolve(output, moved.a, moved.b, dA);
        return;
    }
    case 5:
        KXWarpedDissolve(output, a, flowAB, w, b, flowBA, nullptr, nullptr);
        return;
    case 6: {
        RequireImages(output, a, b);
        KXMovedFrames kept(a, b, nullptr, nullptr);
        KXMoveFrame(KXKeepInPlace{}, kept.a, a, flowBA, dA);
        KXMoveFrame(KXKeepInPlace{}, kept.b, b, flowAB, w);
        // One matte of where the frames themselves differ serves both.
        KXSharpenWork work(a);
        KXImage* motion = work.Motion();
        KXThrowIfError(KXDissolveMotionMatte(motion, a, b));
        // The matte marks differences with 255, but SharpenThrough keeps pixels where its mask is
        // 255, so it is inverted first.
        motion->InvertMask();
        work.SharpenThrough(kept.a, motion, dA);
        work.SharpenThrough(kept.b, motion, w);
        KXCrossDissolve(output, kept.a, kept.b, dA);
        return;
    }
    // The output is untouched, though the borders of the given flows have been zeroed by now.
    default:
        return;
    }
}
