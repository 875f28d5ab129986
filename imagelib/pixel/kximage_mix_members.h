// Over-order mix of premultiplied 4-channel images (see KXBlendOverOrderMP). Part of the
// KXImage class body.
void BlendOverOrder(const KXImage* other, float amount);
