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

// ---- colour building blocks of the smoothing pipelines (4-channel images, alpha last) ----
// R, G, B := factor x v; integer images are left alone for factor 1 or below 0, and rounded and
// clamped otherwise; float images take any factor. Returns 0, or the code of a band's KXErr.
int ScaleRGB(float factor);
// Matte 0 gives low, one half keeps this image, full matte gives high, straight lines between;
// 4-channel images of one type and size and a 1-channel 8-bit or float matte, else nothing.
void MixThreeByMatte(const KXImage* high, const KXImage* low, const KXImage* matte);
// dst colour := sqrt(blur(c^2)) per channel, c a fraction of src's white point; dst alpha := the
// blurred alpha. Reports 21 times through the progress cell. Returns 0 or the caught KXErr code.
static int BlurSquaredRGB(KXImage* dst, KXImage* src, KXImage* scratch, float radius, int direction,
                          class QNIdleAndProgressClass* progress, float* cell, float step);
// Clamps every colour channel into reference +/- amount (m / 255)^2 (m the map, or 1 without
// one); with unmasked 0 only inside the reference's alpha, on straight colour (both images are
// left straight). Reports 12 times. Returns 0 or the caught KXErr code.
int LimitDifferenceRGB(KXImage* reference, KXImage* scratchS, KXImage* scratchT, const KXImage* amountMap,
                       float amount, uint8_t unmasked, float step, float* cell,
                       class QNIdleAndProgressClass* progress);
// 1-channel float: v := b (v - t) above the level t, a (t - v) below it, 0 at it (and for NaN),
// limited to 0..1; t, a and b are the level and the gains times the white point.
void FoldAroundLevel(float level, float gainBelow, float gainAbove);


// ---- trace blurs of 8-bit colour images (trace_blur.cpp) ----
// This 8-bit RGBA image := src averaged with samples along paths that follow an angle image
// (1-channel float, 0..255 a full turn, plus `offset` degrees), ceil(length) samples per pixel.
// Images that do not fit leave this image unchanged. Calling thread.
void AngleTraceBlurRGBA8(const KXImage* src, const KXImage* angles, float length, float offset);
