// The alpha state of an image (opaque, straight, premultiplied, undetermined) and the moves
// between straight and premultiplied that it guards, plus two single-channel writes of
// 4-channel images. Part of the KXImage class body.

// Opaque when no alpha is below full; otherwise an undetermined state becomes premultiplied
// or straight by the flag, and a known one stays.
void DetectAlphaState(bool premultiplied);
// Unpremultiplies a premultiplied image (state := straight), premultiplies a straight one.
void EnsureUnpremultiplied();
void EnsurePremultiplied();
// Channel `channel` of the pixels (x + i, y + k), i in 0..lastCol - firstCol, k in
// 0..lastRow - firstRow, := value (a fraction of full scale for integers, as is for float).
void FillChannelRect(int x, int y, int channel, float value, int firstCol, int firstRow, int lastCol, int lastRow);
// This := src with channel `channel` taken from the 1-channel float image, rescaled from its
// white point to src's.
void CopyWithChannelFromFloat(const KXImage* src, const KXImage* floatImage, int channel);
