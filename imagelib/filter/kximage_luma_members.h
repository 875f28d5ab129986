// Luminance and colour-difference conversions (luma_conversions.cpp). Each writes colour
// channels 0, 1 and 2 of this image and leaves alpha and further channels unchanged.
void ApplyLuminance(const KXImage* luma, const KXImage* src);
void ColorFromLumaDifferences(const KXImage* rMinusY, const KXImage* bMinusY, const KXImage* lumaSource);
void ColorFromLumaChroma(const KXImage* src);
void ScaleExtremesByLuma(const KXImage* luma, const KXImage* src);
