// Push-pull hole fill of the image type. Included inside the class body of KXImage.

// Fills, channel by channel, every pixel whose mask value (1-channel image of this size) is not
// 0 from the pixels around it; known pixels come back exactly. A mask of another size changes
// nothing.
void FillHoles(const KXImage* mask, class QNIdleAndProgressClass* progress);
// The same with a workspace (imagelib/flow/kxholefill.h) kept by the caller between fills of one
// size and channel count; a null workspace fills with one of its own.
void FillHoles(const KXImage* mask, class QNIdleAndProgressClass* progress, class KXHoleFill* workspace);
