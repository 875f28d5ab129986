#pragma once
// Preparing one frame of a warped dissolve, written once with the move as a policy: move the
// frame along its flow (or copy it when the flow is null), find where the move changed it (the
// motion-difference matte of the moved frame against the frame), and replace it there by an
// unsharp-masked copy whose strength is 1 - 2 |0.5 - d| for a move by d.
#include "imagelib/core/kximage.h"
#include "imagelib/core/kxworkimage.h"

class QNIdleAndProgressClass;

// ---- movers: move(dst, src, flow, d) with a flow that is not null -------------------------------
// Gather with clipping: every pixel gets a sample.
struct KXGatherClipped {
    void operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const;
};
// Gather without clipping, the validity of every pixel into the matte.
struct KXGatherWithValidity {
    KXImage* matte;
    void operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const;
};
// Splat with averaging of overlaps, the coverage into the matte when there is one.
struct KXSplatAveraged {
    KXImage* matte;
    QNIdleAndProgressClass* progress;
    void operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const;
};
// No move at all: a copy.
struct KXKeepInPlace {
    void operator()(KXImage* dst, const KXImage* src, KXImage* flow, float d) const;
};

// dst := the frame moved by the mover, or a copy of it when the flow is null.
template <class Mover>
void KXMoveFrame(const Mover& move, KXImage* dst, const KXImage* frame, KXImage* flow, float d)
{
    if (flow)
        move(dst, frame, flow, d);
    else
        KXKeepInPlace{}(dst, frame, flow, d);
}

// The frames one dissolve moves into: the caller's scratch images, or cleared images of its own
// in the given formats, freed with this object.
class KXMovedFrames {
public:
    KXMovedFrames(const KXImage* formatA, const KXImage* formatB, KXImage* scratchA, KXImage* scratchB);
    KXImage* a;
    KXImage* b;

private:
    KXImagePtr ownA, ownB;
};

// The working images of the sharpening, in the frames' format: the 8-bit motion matte, the blur
// copy, and a plain copy for moved frames the blur copy cannot be blended with directly.
class KXSharpenWork {
public:
    explicit KXSharpenWork(const KXImage* format);
    KXImage* Motion() const { return motion.get(); }
    // moved := m moved + (1 - m) sharpened with m = keep / 255 (1-channel 8-bit); sharpened is
    // plain + 0.5 s (plain - Gaussian-blurred), s = 1 - 2 |0.5 - d|.
    void SharpenThrough(KXImage* moved, const KXImage* keep, float d);

private:
    const KXImage* format;
    KXImagePtr motion, blur, plain;
};

// The motion matte of the dissolves: 255 where the colours of a and b differ by at least
// 3 M 0.4^3 (M a's maximum value), cleaned by two passes each of erosion, dilation and feathering.
int KXDissolveMotionMatte(KXImage* mask, const KXImage* a, const KXImage* b);

// The whole preparation. A null flow leaves the frame unmoved, and its motion matte is then empty,
// so it is not sharpened either.
template <class Mover>
void KXPrepareFrame(const Mover& move, KXImage* moved, const KXImage* frame, KXImage* flow, float d,
                    KXSharpenWork& work)
{
    KXMoveFrame(move, moved, frame, flow, d);
    KXImage* motion = work.Motion();
    KXThrowIfError(KXDissolveMotionMatte(motion, moved, frame));
    motion->InvertMask();
    work.SharpenThrough(moved, motion, d);
}
