// Colour fills (values are fractions of full scale) and colour statistics of 8-bit, 16-bit and
// float images. Part of the KXImage class body.

// R, G, B := the fractions, alpha kept (4 channels); the second only where alpha is 0.
void FillRGB(float r, float g, float b);
void FillRGBWhereTransparent(float r, float g, float b);
// Grey of v on the colour channels (1 to 4 channels; a 4-channel alpha is kept).
void FillGrey(float v);
// Every pixel := (a, Y, Cb, Cr) of the colour (r, g, b).
void FillYCbCr(float r, float g, float b, float a);
// A bar from the left edge, widthFraction wide and heightFraction high, placed from the top
// (position 0) to the bottom (position 1).
void FillBar(float r, float g, float b, float a, float position, float widthFraction, float heightFraction);
// The whole image := its own mean RGBA.
void FillMeanRGBA();
// Mean of each channel as a fraction; alpha-weighted: colour in the image's range, outA 0.
void MeanColor(float* outR, float* outG, float* outB, float* outA, bool alphaWeighted);
// Mean of channel c and the bounding box of its non-zero (or, alpha-weighted, visible) pixels.
void ChannelStatistics(int c, float* outMean, float* outMinX, float* outMinY, float* outMaxX, float* outMaxY,
                       bool alphaWeighted);
// Colour := the average colour by mode (0 plain, 1 alpha-weighted, 2 premultiplied colour).
void FillAverageColor(float* outR, float* outG, float* outB, int mode);
// Colour of the transparent pixels := the alpha-weighted average colour.
void FillTransparentWithAverage(float* outR, float* outG, float* outB);
