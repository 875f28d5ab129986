#pragma once
// Texture compositing through the directions of a normal image (3-channel float normals). The
// decoding of RGBA normal maps and the masked whitening are members of KXImage
// (kximage_projective_members.h).
#include "imagelib/core/kximage.h"

// Composites `texture` over `dst` (4 channels, pixel type 0..2) at `amount` (1 or more counts as
// 0.99999), each pixel looking the texture up at the direction of its normal: straight on (0, 0,
// 1) at the texture's centre, a normal in the image plane at its rim. uvMode 2 pulls every lookup
// toward the pixel's own position in the frame, fully at the image border. The lookup is
// anisotropic (lookupMode 1 without a mip-map, 2 with a sharp one, any other a soft one);
// lookupImage is handed to it as its precomputed tear mask (or null). Pixels whose alpha (the
// matte's, or dst's without one; 8-bit alpha at most 4) is empty take their lookup from their
// surroundings. normals of dst's size, matte null or 4 channels of pixel type 0..2 of dst's
// size, else KXErr 5; images below 2 x 2 are left alone. A texture the lookup refuses raises 5
// with its message; other failures are raised once the work images are freed.
void KXCompositeTextureByNormals(KXImage* dst, KXImage* normals, KXImage* texture, float amount, int lookupMode,
                                 int uvMode, KXImage* lookupImage, KXImage* matte);

// The lookup positions of KXCompositeTextureByNormals: uv (4-channel float, of the normal image's
// size, at least 2 x 2; else left alone) := u, v in channels 0 and 1, 0 in channel 2, 1.0 in
// channel 3. A normal straight at the viewer looks up the centre (0.5, 0.5); one tilted by a
// right angle the rim, half way out.
void KXNormalLookupUV(KXImage* uv, const KXImage* normals, int uvMode);
