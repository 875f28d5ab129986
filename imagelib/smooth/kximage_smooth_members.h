// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// ---- trace blurs of 8-bit colour images (trace_blur.cpp) ----
// This 8-bit RGBA image := src averaged with samples along paths that follow an angle image
// (1-channel float, 0..255 a full turn, plus `offset` degrees), ceil(length) samples per pixel.
// Images that do not fit leave this image unchanged. Calling thread.
void AngleTraceBlurRGBA8(const KXImage* src, const KXImage* angles, float length, float offset);
