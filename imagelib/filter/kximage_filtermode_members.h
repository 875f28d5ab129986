// Filters by mode, their neighbourhood and difference building blocks, and enhancement by mode,
// on 1-channel float images. Included inside the KXImage class body. Images of another pixel type
// are left unchanged; two- and three-image operations work over the common size.

void ApplyFilterMode(KXImage* scratch, unsigned int mode, float amount, const KXImage* mask);
void ApplyFilterModeUnmasked(KXImage* scratch, unsigned int mode, float amount);
void SobelMagnitudeFrom(const KXImage* src);
void LaplacianClampedFrom(const KXImage* src);
void AbsDifferenceFromValue(float x);
void SquaredDifferenceDivided(const KXImage* other, float d);
float MeanAbsDifference(const KXImage* other) const;
void AccumulateAbsDifference(const KXImage* a, const KXImage* b);
void MinAbsDifference(const KXImage* a, const KXImage* b);
void MaxAbsDifference(const KXImage* a, const KXImage* b);
void DifferenceByMode(const KXImage* other, int mode);
void BlendByMeanDifference(const KXImage* other);
void EnhanceByMode(int mode, float amount);
