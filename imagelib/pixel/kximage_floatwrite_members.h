// Shift copies, float-to-channel writes, colour inversion and clipped float conversion. Part of
// the KXImage class body.

// this := src displaced by whole pixels (dx right, dy down), sizes placed around their centres;
// a shift that leaves no overlap clears this image to transparent black.
void ShiftCopyFrom(const KXImage* src, int dx, int dy);
// True when shifting src by (dx, dy) still leaves it overlapping this image.
bool ShiftInRange(const KXImage* src, int dx, int dy);
// Channel c := a 1-channel float image rescaled from its white point to this one, clamped.
void SetChannelFromFloat(const KXImage* src, int c);
// R = G = B := a 1-channel float image rescaled to this white point; alpha untouched.
void SetRGBFromFloat(const KXImage* src);
// A 1-channel image := a float image rescaled to this white point, clamped.
void SetFromFloat(const KXImage* src);
// R, G, B := full scale - value; the fourth component is untouched.
void InvertColor();
// Channel 0 := x / (width - 1), channel 1 := (height - 1 - y) / (height - 1) of full scale;
// channel 2 := 0, channel 3 := full.
void FillCoordinateRamp();
// 8- or 16-bit := a float image of the same size and channel count, values at or below lo x W
// giving 0 and values at or above hi x W full scale (W the source's white point).
void ConvertFromFloatClipped(const KXImage* src, float lo, float hi);
