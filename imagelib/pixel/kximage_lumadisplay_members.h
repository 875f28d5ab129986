// Luminance maps (1-channel float) from colour images, and displays of masks over images.
// Part of the KXImage class body.

// This 1-channel float image := luminance of the 4-channel src (0.29 R + 0.59 G + 0.12 B);
// non-zero (nothing done) when the two do not fit.
int LumaFrom(const KXImage* src);
// Every value := factor x v, at most 255 (1-channel float images).
void ScaleFloatClamp255(float factor);
// Channel 0 := the mask, channel 1 darkened to 0.8 (images of at least 2 channels).
void OverlayMaskRed(const KXImage* mask);
void OverlayMaskRedRowU8(const uint8_t* maskRow, int y);
void OverlayMaskRedRowFloat(const uint8_t* maskRow, int y);
// Row y := the mask as grey on channels 0 and 1, blue (half white) where it is clear.
void ShowMaskRowU8(const uint8_t* maskRow, int y);
void ShowMaskRowFloat(const uint8_t* maskRow, int y);
