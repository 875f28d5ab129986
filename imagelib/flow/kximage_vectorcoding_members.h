// Vector-image coding: flows stored as 4-channel images whose red and green code x and y
// around mid-range (127, 32767 or 0.5 for no motion) and whose alpha marks a present vector.
// `maxDisplace` is the displacement that the full-scale codes stand for.
// Included inside the class body of KXImage.

// this = 2-channel float flow; decodes R and G; alpha exactly 0 gives (0, 0).
void DecodeVectorImage(const KXImage* vectors, float maxDisplace);
// The same without the alpha test.
void DecodeVectorImageNoAlpha(const KXImage* vectors, float maxDisplace);
// Decodes with the alpha test, then refills every pixel whose alpha is below full from its
// surroundings. Raises the KXErr of a failed step (1 out of memory); the flow keeps what was
// written by then.
void DecodeVectorImageFilled(const KXImage* vectors, float maxDisplace);
// this = 4-channel vector image; the flow is resampled to this image's size.
void EncodeFlowImage(const KXImage* flow, float maxDisplace);
void EncodeFlowImageKeepAlpha(const KXImage* flow, float maxDisplace);
// The encoder that keeps this image's alpha (and, on 16-bit and float targets, its blue), under
// the name the flow effects use for it.
void EncodeFlowImageOffset(const KXImage* flow, float maxDisplace) { EncodeFlowImageKeepAlpha(flow, maxDisplace); }
// Moves R and G toward the flow's codes by a per-pixel weight (1 channel, this image's size).
void BlendFlowImage(const KXImage* flow, float maxDisplace, const KXImage* weight);
// Codes the displacement from each pixel to a resampled position image (4-channel float).
void EncodePositionImage(const KXImage* positions, float maxDisplace);
// One bilinearly sampled vector at (x, height - y) from the pixels of full alpha.
void SampleVectorImage(float x, float y, float* outX, float* outY, float maxDisplace) const;
