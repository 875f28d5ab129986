#pragma once
// An in-between image of two 8-bit frames, from picking the nearer frame to warping both along
// their flows and dissolving them level by level in Laplacian pyramids.
#include "imagelib/core/kximage.h"

// t is the weight of A (1 gives A, 0 gives B). flowA moves A's pixels to their places in B,
// flowB the reverse (2-channel float, in pixels); the border vectors of both are set to (0, 0)
// in place before any mode runs. Modes:
//   0 a copy of the nearer frame (B below t = 0.5, A from it on) into out's top left;
//   1 the nearer frame warped by its share along its flow into out (nothing when that flow is
//     absent);
//   2 the cross-dissolve A + (1 - t)(B - A);
//   3 both frames warped to t, then cross-dissolved;
//   4 as 3, each pixel faded over a window of t that narrows around 0.5 as the round trip
//     through the two flows misses: consistent motion fades linearly, inconsistent motion cuts;
//   5 both frames warped to t, then dissolved through Laplacian pyramids, softer on coarse
//     levels;
//   6 the pyramid dissolve of the unwarped frames, every channel of A.
// Modes 2 to 5 need out, A and B 4-channel 8-bit of one size, modes 3 to 5 both flows, mode 6 an
// out of A's size with at least A's channels (8-bit or 16-bit) and B of A's size and channels;
// frames and flows are at least 2 x 2. A not 8-bit writes "KXFlowDissolve only supports unsigned
// char", other refusals "KXFlowDissolve what?" on standard error; nothing is written then and the
// flows are left alone. A mode outside 0..6 only zeroes the borders. t is clamped to [0, 1] in
// modes 5 and 6. Any failure inside a mode frees what the call made and raises KXErr 1.
void KXFlowDissolve(KXImage* out, const KXImage* a, KXImage* flowA, float t, const KXImage* b, KXImage* flowB,
                    int mode);
