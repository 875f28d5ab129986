// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// This 2-channel float image := the backward flow of a forward flow of its size: the flow's
// mesh, each node moved by its vector, scan-converted with the negated vectors (the triangle
// drawn last wins), then the pixels no triangle covered filled from their surroundings. The hole
// mask (1-channel 8-bit, same size) is 255 on return where a pixel was filled and 0 elsewhere.
// Mismatched images: a message on standard error and nothing changes. Raises KXErr 1 when a
// row buffer cannot be had, 6 when progress reports an abort, and what the fill raises.
void InvertFlow(const KXImage* flow, KXImage* holeMask, class QNIdleAndProgressClass* progress);
