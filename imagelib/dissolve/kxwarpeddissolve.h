#pragma once
// Dissolves along flows: each of two frames is moved to the in-between time along its flow (by
// gathering or by splatting), sharpened where the move changed it (the motion-difference matte
// of the moved frame against the frame it came from), and the two are mixed.
//
// w is the weight of A: w = 1 is A's time, w = 0 is B's. flowAB holds for every pixel of A its
// displacement to B, flowBA the reverse; a null flow leaves its frame unmoved. Gathering pulls A
// by flowBA scaled by 1 - w and B by flowAB scaled by w; splatting pushes A along flowAB by 1 - w
// and B along flowBA by w. The sharpening strength of a frame moved by d is 1 - 2 |0.5 - d|.
//
// scratchA and scratchB, when given, receive the moved and sharpened frames and keep them
// (scratchA may be the output); otherwise the call makes its own, in the frames' format, and frees
// them. Caller scratch images and mattes are never freed. Every KXErr is raised after what the
// call allocated is freed; the output may then hold partial results.
#include "imagelib/core/kximage.h"
#include "imagelib/flow/kxzeroflowborder.h"

class QNIdleAndProgressClass;

// Gathers with border clipping (every pixel gets content), then cross-dissolves. A missing
// output or frame is KXErr 5.
void KXWarpedDissolve(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                      KXImage* flowBA, KXImage* scratchA, KXImage* scratchB);

// Gathers without clipping, writing the validity of every moved pixel into matteA and matteB
// (1-channel 8-bit, the frames' size; a frame that does not move leaves its matte as given), then
// dissolves by the mattes (by the moved alphas for 4-channel frames) and fills from the nearest
// valid pixel what neither frame covers fully. matteA ends as that hole mask. Both mattes are
// required: KXErr 5 before anything is allocated.
void KXWarpedDissolveFill(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                          KXImage* flowBA, KXImage* scratchA, KXImage* scratchB, KXImage* matteA, KXImage* matteB);

// Splats 4-channel frames with averaging of overlaps, writing their coverage into the mattes when
// given; with mattes the dissolve and hole fill of KXWarpedDissolveFill, without them a plain
// cross-dissolve. The progress goes to the splats. Frames without 4 channels, or one matte only:
// KXErr 5 before anything is allocated.
void KXSplattedDissolve(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                        KXImage* flowBA, KXImage* scratchA, KXImage* scratchB, KXImage* matteA, KXImage* matteB,
                        QNIdleAndProgressClass* progress);

// The same steps behind a mode number. With both flows null only modes 0, 2 and 6 run; the others
// write "KXFlowDissolveInv what?" on standard error and nothing else. w below 0.002 or above
// 0.998 (in double) makes any mode 0. The borders of the given flows are zeroed in place. Modes:
//   0 a copy of the nearer frame (B below w = 0.5, A from it on), into the output's top left;
//   1 the nearer frame gathered by its flow with clipping (nothing when that flow is null);
//   2 the cross-dissolve of the unmoved frames;
//   3 both frames gathered with clipping, not sharpened, then cross-dissolved;
//   5 KXWarpedDissolve with scratch images of its own;
//   6 nothing moved: one motion matte of A against B, both frames sharpened through it, then
//     cross-dissolved;
//   4 and any other value: nothing.
void KXFlowDissolveInv(KXImage* output, const KXImage* a, KXImage* flowAB, float w, const KXImage* b,
                       KXImage* flowBA, int mode);
