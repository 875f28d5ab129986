#pragma once
// Free forms of the mask mix and the moves of one channel between images.
#include "imagelib/core/kximage.h"

// a->MixByMask(b, mask, low byte of flag); `reserved` is not read.
void KXMixByMask(KXImage* a, const KXImage* b, const KXImage* mask, int reserved, int flag);
// Channel 0 of dst := channel c of src, rescaled by the white points; images of another size
// are left alone.
void KXExtractChannel(KXImage* dst, const KXImage* src, int c);
// Channel c of dst := channel 0 of src, rescaled; a size mismatch fills dst opaque yellow.
void KXInsertChannel(KXImage* dst, const KXImage* src, int c);
