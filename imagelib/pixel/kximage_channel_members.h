// Per-pixel and channel operations. Part of the KXImage class body.

// Channel c := value (a fraction of full scale), inverted, or scaled with a clamp.
void SetChannel(int c, float value);
void InvertChannel(int c);
void ScaleChannelClamped(int c, float factor);
// Every component of a 4-channel float image limited to 0..1.
void ClampFloat01();
// 16-bit: every component := factor x v + 0.5, low 16 bits kept (no clamp).
void ScaleShort(float factor);
// The same, limited to 0..65535.
void ScaleShortSaturated(float factor);
// 4-channel 16-bit images are unpremultiplied first (and stay so); then every component :=
// factor x v + 0.5, clamped to 0..limit.
void ScaleShortClamped(float factor, float limit);
// Pixel type conversion of 4-channel images, 16-bit data in the half range (full = 32768).
// Images of another size or channel count clear this image.
void ConvertPixelTypeFrom(const KXImage* src);
// R = G = B := a 1-channel float image rescaled to this white point, alpha := full.
// Returns 0, or 5 when the images do not fit; an error raised in a band is thrown.
int SetRGBAFromFloat(const KXImage* src);
// R = G = B := a 1-channel float image on the 0..255 scale; non-zero when the images do not fit.
int SetGreyFromFloat255Opaque(const KXImage* src);
int SetGreyFromFloat255(const KXImage* src);
// A float flow from a colour image coding direction (R, G around mid-range) and length (B).
void DecodeDirectionLengthImage(const KXImage* src, float scale);
// Component dstChannel := component srcChannel of src, as raw units.
void CopyChannelAt(int dstChannel, const KXImage* src, int srcChannel);
// Pastes the src rectangle x0..x1, y0..y1 (inclusive) at (dstX, dstY), mixed by its alpha.
void PasteRegionWithAlpha(int dstX, int dstY, const KXImage* src, int x0, int y0, int x1, int y1);
