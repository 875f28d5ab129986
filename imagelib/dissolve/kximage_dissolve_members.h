// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// --- Matte mixes ------------------------------------------------------------------------------
// this := A + m (B - A) with m the 1-channel matte (8-bit, 16-bit or float) normalised to 0..1;
// integers rounded and clamped. this, A, B and the matte of one size, this, A and B of one
// channel count and pixel type, else this is cleared.
void MixByMatte(const KXImage* a, const KXImage* b, const KXImage* matte);
// Every channel of this float image times the 1-channel float matte of its size, else cleared.
void MultiplyByMatte(const KXImage* matte);
// A over B where the matte is 0, B over A where it is 1, the two composites mixed in between.
// 4 channels by their own premultiplied alpha; other channel counts by the 8-bit coverage masks
// (1 channel, this image's size; checked for every channel count). Mismatches clear this.
void MixLayerOrderByMatte(const KXImage* a, const KXImage* b, const KXImage* matte, const KXImage* maskA,
                          const KXImage* maskB);
// --- end of matte mixes -----------------------------------------------------------------------
