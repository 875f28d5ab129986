// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// this (4 channels, pixel type 0..2) := the colour normal map of `normals` (3-channel float, this
// image's size): x and y from [-1, 1] and z from [0, 1] to [0, full], alpha full. Integer targets
// keep the low bits of the truncated codes, without clamping. Anything else changes nothing.
void NormalMapFromNormals(const KXImage* normals);
