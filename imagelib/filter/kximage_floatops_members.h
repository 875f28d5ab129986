// Operations on 1-channel float images: point operations, statistics, borders and rectangles.
// Included inside the KXImage class body. "Guarded" operations leave any image that is not a
// 1-channel float image unchanged; the others expect one (and leave images of another pixel type
// unchanged rather than reading them as floats). Two-image operations work over the common size.

void FillFloat(float x);
void OffsetScaleFloat(float a, float b);
void ScaleFloat(float x);
void InvertFloat();
void AddFloatClamp255(const KXImage* other);
void AddConstantsFloat(float a, float b, float c, float d);
void MixFloat(const KXImage* other, float w);
void MixFloatByMask(const KXImage* other, const KXImage* mask);
void MixFloatByInverseWeight(const KXImage* other, const KXImage* weights, float x);
void MixTowardFloat(const KXImage* other, float x);
void ExtrapolateFloat(const KXImage* other, float x);
void MultiplyBy(const KXImage* other);
void AbsDifferenceFloat(const KXImage* other);
void ClampFloat(float lo, float hi);
void GammaGainOffsetContrast(float gamma, float gain, float offset, float contrast);
void GammaGainOffset(float gamma, float gain, float offset);
void LinearRamp(float lo, float hi);
void DistanceFromLevelFloat(float x);
void FoldedDifferenceFloat(float x);
void ShiftCyclicFloat(float x);
void InvertQuantized255();

// Statistics, borders and rectangles. Means are -1, -2 or -3 for refusals.
long double MeanFloat(const KXImage* mask) const;
long double MeanFloatStrict() const;
void MinMaxFloat(const KXImage* mask, float* min, float* max) const;
void FillBorder(float x);
void ClearBorder();
void ClearOutsideRect(float x0, float y0, float x1, float y1, unsigned char opaqueInside);
void InterleaveRGB(const KXImage* r, const KXImage* g, const KXImage* b);
