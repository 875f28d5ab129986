// Alpha tests, alpha arithmetic and premultiplication of 4-channel images (8-bit, 16-bit, float).
// Part of the KXImage class body.

// 1 when some alpha is not full (255, 65535, 1.0); 0 otherwise and for images not scanned.
int HasTransparency();
// 1 when every alpha is 0 (and for images not scanned), else 0.
int IsFullyTransparent();
// R, G, B := 0 where alpha is 0.
void ClearTransparentRGB();
// Every non-zero alpha := the white point.
void BinarizeAlpha();
// Alpha combined with the other image's; non-zero (nothing done) when the pair does not fit.
int AlphaMax(const KXImage* other);
int AlphaMin(const KXImage* other);
int AlphaMultiply(const KXImage* other);
// The other pixel replaces this one where its alpha is non-zero and not above this alpha.
int CopyWhereAlphaLower(const KXImage* other);
// Colour := colour x alpha / (scale x white point), from src (alpha copied too) or from itself.
void PremultiplyAlphaFrom(const KXImage* src, float scale);
void PremultiplyAlpha();
void PremultiplyAlphaFromImage(const KXImage* src);
// Straight half-range 16-bit data (full = 32768) to premultiplied full range, and back.
void PremultiplyFromHalfRange();
void UnpremultiplyToHalfRange();
