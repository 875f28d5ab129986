// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// ---- homography fields (kxhomography.h) ----
// This 2-channel float field := H(x, y) - (x, y), rows in parallel. The matrix is copied into
// the pair's first matrix, from which the bands read it; the pair must outlive the call. Other
// images, or no pair: nothing.
void SetHomographyDisplacement(const struct KXMatrix3* h, class KXHomographyPair* pair);
// This 2-channel float field := B(x, y) - A(x, y), each point divided by its own W; A and B are
// copied into the pair's first and second matrix. Other images, or no pair: nothing.
void SetHomographyDifference(const struct KXMatrix3* a, const struct KXMatrix3* b, class KXHomographyPair* pair);

// ---- normal maps and masked colour (kxnormalmap.cpp) ----
// Red, green and blue := the maximum value (255, 65535, or the white value of a float image)
// where the mask byte is not 0 and alpha is not 0; alpha unchanged. This image 4 channels of
// pixel type 0..2, the mask 1-channel 8-bit of its size; anything else: nothing.
void WhitenMasked(const KXImage* mask);
// This 3-channel float normal image := the normals coded in a 4-channel source of its size
// (8-bit, 16-bit or float): x and y from red and green around one half, z from blue, signed
// around one half when flags has bit 0x40, else 0..1. A black pixel gives (0, 0, 0), a
// transparent one (0, 0, 0) from 8-bit and (0.5, 0.5, 0) from 16-bit and float sources.
// Returns 0, 5 for images that do not fit (nothing written), or a band's KXErr.
int NormalsFromNormalMap(const KXImage* source, int flags);
