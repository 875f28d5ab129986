// Alpha as a matte, masks into channels, and 8-bit masks (0 clear, non-zero set, 255 full)
// derived from colour. Part of the KXImage class body.

// Alpha := full - alpha (full 255, 65535, 1.0) of a 4-channel image, in row bands.
void InvertAlpha();
// Alpha := full; every non-zero alpha := the white point (images of more than 3 channels).
void SetAlphaOpaque();
void SolidifyAlpha();
// Box of the pixels whose alpha is not 0; (width, height, 0, 0) when there is none.
void AlphaBoundingBox(int* x0, int* y0, int* x1, int* y1);
// Alpha, or R, G and B, := the mask byte scaled to full (same size, 4 channels).
void MaskToAlpha(const KXImage* mask);
void MaskToRGB(const KXImage* mask);
// Flag bit 0: component 0 := the mask byte unscaled (same size, 4 channels).
void SetChannelsFromMask(const KXImage* mask, unsigned flags);
// This mask := full where src is white (black), over the size the two share.
void WhiteToMask(const KXImage* src);
void BlackToMask(const KXImage* src);
// This mask := full where the 1-channel src reaches t x its white point.
void ThresholdToMask(const KXImage* src, float t);
void ThresholdToMaskZero(const KXImage* src);
// This mask := 255 where R + G + B of src reaches 3 t x full scale.
void ThresholdSumToMask(const KXImage* src, float t);
// This mask := how far the colour sums of a and b differ, relative to t.
void RGBDifferenceMatte(const KXImage* a, const KXImage* b, float t);
