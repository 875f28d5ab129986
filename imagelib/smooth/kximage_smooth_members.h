// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// --- Despeckle passes, the mode prefilter and the neighbourhood filters ---------------------
// One pass each, in place, reading neighbours from `scratch` (the image's size, channel count and
// pixel type; overwritten). Images of another layout are left unchanged.
void RunDespeckleFloat(float strength, KXImage* scratch);       // 1-channel float
void RunDespeckleRGB(float strength, KXImage* scratch);         // 4 channels, pixel type 0, 1 or 2
void QuadrantDespeckleFloat(float strength, KXImage* scratch);  // 1-channel float
void QuadrantDespeckleRGB(float strength, KXImage* scratch);    // 4 channels, pixel type 0, 1 or 2
void QuadrantSmoothFloat(float strength, KXImage* scratch);     // 1-channel float, calling thread
void PairStepSmoothFloat(float strength, KXImage* scratch);     // 1-channel float, calling thread
// Luminance despeckle or unsharp mask chosen by number; 0 or the code of a KXErr raised inside.
int SharpenByMode(KXImage* scratch, int mode);
// Averages each pixel with the quadrant of strongest gradient (1-channel float); n is not read.
void GradientQuadrantMean(int n);
// dst := this RGBA image with its colour spread into the transparent surroundings.
void SpreadIntoTransparency(KXImage* dst, float radius) const;
// --- end of despeckle passes, prefilter and neighbourhood filters ----------------------------
