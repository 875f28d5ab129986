// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// ---- vector fields (2 channels, x then y) ----
// This 2-channel float field: vectors of length 0.1 or less are refilled from the others by the
// push-pull fill, then every vector longer than 0.1 is made a unit vector. Throws a KXErr raised
// on the way (1 memory, 6 abort); any other field is left unchanged.
void FillAndNormalizeVectors(class QNIdleAndProgressClass* progress);
// This encoded field (8-bit, 16-bit or float, 2 channels or more): zero vectors are filled from
// their non-zero neighbours one pixel at a time, the most surrounded first. Calling thread.
void FillZeroVectors();
// This field := the unit Sobel gradient direction of the source's first channel, encoded in
// this field's pixel type (8-bit from 8-bit or 16-bit, 16-bit from 8-bit, float from float).
// Nothing for other pairs, or for a field smaller than the source or of fewer than 2 channels.
void GradientDirectionField(const KXImage* src);

// ---- feature channel ----
// One grey feature (1 to 25) of this 4-channel colour image, shaped by gain, gamma, a linear
// ramp from low to high and an optional inversion, written back by output (1 to 7). Returns 0,
// or the code of a KXErr raised inside.
int FeatureChannel(int feature, int output, float gain, float gamma, float low, float high, uint8_t invert);

// ---- fields for the vector smear effect ----
// This 2-channel float field := unit vectors (-cos a, sin a) of the angles a = v / white x 360
// degrees of a 1-channel float image of this size; nothing for other images. Rows in parallel.
void VectorsFromAngle(const KXImage* angles);
// This 2-channel float field := vectors decoded from the first two components of a colour image
// of this size (mid-range is the zero vector, low components give positive ones); nothing for
// other images. Rows in parallel.
void VectorsFromColor(const KXImage* colour);
