#pragma once
// Per-pixel dissolves of two images of one format into a third. The weight t is the weight of
// the second image B (0 gives A, 1 gives B) and is not clamped. The matte mixes are members of
// KXImage (kximage_dissolve_members.h).
#include "imagelib/core/kximage.h"

// output := A + t (B - A) per component, in extended precision; integers rounded half up and
// clamped. Within 0.005 of 0 or 1 a copy of A or B; 4-channel images outside 0..1 are
// extrapolated through KXBlend. A and B must have the output's pixel type and channel count and
// at least its size (read from the top-left); otherwise nothing is written. Pixel types 0..2,
// 1, 3 or 4 channels; others are left unwritten.
void KXCrossDissolve(KXImage* output, const KXImage* a, const KXImage* b, float t);

// Dissolves that respect where each image has content. 4 channels: by each image's alpha
// (premultiplied), each partial pixel composited over the other before the mix, the larger
// input alpha kept; other channel counts: by the mattes (1 channel, the output's size, one pixel
// type). A and B must have the output's size, channel count and pixel type, else the output is
// cleared; pixel types outside 0..2 (images or mattes) leave it unwritten.
void KXMatteDissolve(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                     const KXImage* matteB);

// Dissolve of 4-channel premultiplied images that keeps content only where at least one of the
// two is fully opaque; elsewhere all four channels are 0. Alpha first (channel 0) or alpha last
// (channel 3, the order the engine works in). The mattes are checked as for KXMatteDissolve but
// never read; other channel counts leave the output unwritten.
void KXOpaqueDissolveARGB(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                          const KXImage* matteB);
void KXOpaqueDissolveRGBA(KXImage* output, const KXImage* a, const KXImage* b, float t, const KXImage* matteA,
                          const KXImage* matteB);

// out := A + m (B - A) with m the matte normalised to 0..1, every result clamped to the output
// type's range (float to [1.1754944e-38, 3.4028235e38]). A and B are read as out's pixel type and
// need only its size, channel count and bytes per component; the matte has 1 channel and out's
// size. Anything else clears out.
void KXMixByMatteClamped(KXImage* out, const KXImage* a, const KXImage* b, const KXImage* matte);
