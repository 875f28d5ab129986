// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// The alpha (component 3) of a 4-channel image becomes the smaller of itself and a 1-channel
// matte of its size, compared on the 0..1 scale; a lowered alpha is the matte times the image
// type's full value (integers rounded by adding 0.5). Images of one pixel type compare and copy
// raw values. Other images raise KXErr 5.
static void LimitAlphaByMatte(KXImage* image, const KXImage* matte);

// This 4-channel frame (8-bit, 16-bit or float) := a picture comparing it with another frame of
// its size and format. Mode 0: grey |Y - Y'| / d with d = 1 - x (0.0009999871 for x above
// 0.999), limited to full, alpha full. Mode 1: KXBlendMP by x. Modes 2 and 3: this frame's
// measure in red and the other's in green and blue (KXLumaDifferenceMatte by x), the measure
// the local luminance deviation (2) or twice the luminance gradient (3). Y = 0.29 R + 0.59 G +
// 0.12 B. Another mode, or frames that differ in size, channel count or pixel type, change
// nothing. Returns 0, or the KXErr code raised inside (the frame then holds what was written).
int CompareFrames(const KXImage* other, int mode, float x);
// 1-channel float, source of this image's size: every pixel off the outer frame := sqrt of the
// mean absolute difference between it and its 8 neighbours in the source; the outer frame
// keeps its values. Runs on the calling thread; images that do not fit are left unchanged.
void NeighbourDeviation(const KXImage* source);
