// Mask arithmetic, thresholds and patterns (mask_ops.cpp, mask_patterns.cpp). A mask is a
// 1-channel 8-bit image: 0 clear, non-zero set, 255 full. Two-image operations work over the
// common size of the two images and do nothing when the other image is missing.
void ThresholdMask(int t);
void ThresholdMaskHalf();
void ThresholdMaskAtLeast(int t);
void ThresholdFloat(float t);
void MaskFromFloat(const KXImage* src, float scale);
void FloatFromMask(const KXImage* mask, float scale);
void MaskFromThreshold(const KXImage* src, float t);
void InvertMask();
void InvertOneChannel();
void FillOneChannelWhite();
void ClearMask();
int IsMaskEmpty() const;
int IsMaskFull() const;
void AndMask(const KXImage* other);
void AndMaskTakeOther(const KXImage* other);
void SubtractMask(const KXImage* other);
void MaskAddedPixels(const KXImage* other);
void MaxMask(const KXImage* other);
void ClearWhereBothFull(const KXImage* other);
void AbsDiffMask(const KXImage* other);
void MultiplyMask(const KXImage* other);
void AddScaledMask(const KXImage* other, float s);
void MultiplyFloat(const KXImage* other);
void MultiplyFloatScaled(const KXImage* other);
void DrawGridLines(float sx, float sy, float ox, float oy);
void DrawGridDots(float sx, float sy, float ox, float oy);
void DrawGridLinesWide(float sx, float sy, float ox, float oy);
