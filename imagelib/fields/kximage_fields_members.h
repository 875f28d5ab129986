// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.
