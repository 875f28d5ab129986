// Separable blurs, the binomial blur with border rules, the bilinear resize and the matte choke.
// Included inside the KXImage class body.

// Convolves every channel in place with one 1-D kernel of 2 * trunc(radius) + 1 taps; taps that
// fall outside a line are left out and the rest renormalised. direction: 0 rows then columns,
// 1 nothing, 2 rows only, anything else columns only. With a progress object the passes poll it
// every millisecond or so (an abort stops the blur half done); the result is the same.
void ConvolveSeparable(int taps, const float* kernel, float radius, int direction,
                       class QNIdleAndProgressClass* progress = nullptr);
void BlurBinomial5(class QNIdleAndProgressClass* progress = nullptr);
void BlurBinomial3();
void BlurGaussian(float radius, int direction, class QNIdleAndProgressClass* progress = nullptr);
void BlurCosine(float radius, int direction);
void BlurBox(float radius, int direction, class QNIdleAndProgressClass* progress = nullptr);
// The 5-tap binomial blur with a border rule (KXEdgeMode) per pass.
void BlurBinomial5Edges(int rowEdgeMode, int columnEdgeMode);
// Fills this image with a bilinear resize of the source, corners aligned, converting pixel type.
void ResampleFrom(const KXImage* source);
// Chokes (positive amount) or spreads (negative amount) a 1-channel float matte in place.
void MatteChoke(float amount);
