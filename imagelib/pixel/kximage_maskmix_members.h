// Mixing through 8-bit masks and brightness comparisons. Part of the KXImage class body.

// this := (1 - f) x other + f x this with f = mask / 255 (R, G, B, and alpha when both images
// have 4 channels); the flag is not used.
void MixByMask(const KXImage* other, const KXImage* mask, uint8_t flag);
// R, G, B := (1 - f) x this + f x src with f = mask / 255; alpha := src alpha.
void MixRGBByMask(const KXImage* src, const KXImage* mask);
// this := src where the mask is set, transparent black elsewhere; a null mask copies src.
void CopyThroughMask(const KXImage* src, const KXImage* mask);
// Per pixel, the brighter (darker) of this and src by the sum of R, G and B.
void Lighten(const KXImage* src);
void Darken(const KXImage* src);
