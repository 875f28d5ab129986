// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// The alpha (component 3) of a 4-channel image becomes the smaller of itself and a 1-channel
// matte of its size, compared on the 0..1 scale; a lowered alpha is the matte times the image
// type's full value (integers rounded by adding 0.5). Images of one pixel type compare and copy
// raw values. Other images raise KXErr 5.
static void LimitAlphaByMatte(KXImage* image, const KXImage* matte);
