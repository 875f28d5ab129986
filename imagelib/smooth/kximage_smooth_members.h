// Member declarations of KXImage for this folder's operations; included inside the class body.
// No include guard: it is read exactly once, by kximage.h.

// --- Outlier passes, the mode prefilter and the neighbourhood filters ---------------------
// One pass each, in place, reading neighbours from `scratch` (the image's size, channel count and
// pixel type; overwritten). Images of another layout are left unchanged.
void RunDespeckleFloat(float strength, KXImage* scratch);       // 1-channel float
void RunDespeckleRGB(float strength, KXImage* scratch);         // 4 channels, pixel type 0, 1 or 2
void QuadrantDespeckleFloat(float strength, KXImage* scratch);  // 1-channel float
void QuadrantDespeckleRGB(float strength, KXImage* scratch);    // 4 channels, pixel type 0, 1 or 2
void QuadrantSmoothFloat(float strength, KXImage* scratch);     // 1-channel float, calling thread
void PairStepSmoothFloat(float strength, KXImage* scratch);     // 1-channel float, calling thread
// Luminance outlier removal or unsharp mask chosen by number; 0 or the code of a KXErr raised inside.
int SharpenByMode(KXImage* scratch, int mode);
// Averages each pixel with the quadrant of strongest gradient (1-channel float); n is not read.
void GradientQuadrantMean(int n);
// dst := this RGBA image with its colour spread into the transparent surroundings.
void SpreadIntoTransparency(KXImage* dst, float radius) const;
// --- end of outlier passes, prefilter and neighbourhood filters ----------------------------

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


// ---- selective filters and the relaxation fill ----
// The selective filters work in place on a float image, in `passes` passes that each read a
// fresh copy of the image in `scratch` (another image of its size, channel count and pixel
// type); `mask` is a 1-channel 8-bit image of the image's size, or null (an empty mask counts as
// none). Images that do not fit are left unchanged. A KXErr (6 on abort) passes through.
// Kind 1 box mean, 2 median, 3 binomial mean; others do nothing. Returns 0.
int SelectiveSmooth(KXImage* scratch, int kind, int passes, float tolerance, const KXImage* mask,
                    class QNIdleAndProgressClass* progress);
// Kinds 1 to 3 as SelectiveSmooth; 4 brighter-neighbour mean, 5 darker-neighbour mean, 6 and 7
// both in either order, 8 the outlier push by `strength`; others do nothing.
void SelectiveFilter(KXImage* scratch, int kind, int passes, float tolerance, float strength, const KXImage* mask,
                     class QNIdleAndProgressClass* progress);
// Rows first..last of this 1-channel float image := the brighter-neighbour mean of `scratch`.
void BrighterNeighbourMean(int first, int last, const KXImage* scratch, float threshold, const KXImage* mask);
// The sweeps of one stage of KXRelaxationFill for pixel types 2, 1 and 0; see kxrelaxationfill.h.
void RelaxationSweepFloat(struct KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                          KXImage* markerCopy, int previousCount);
void RelaxationSweepU16(struct KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                        KXImage* markerCopy, int previousCount);
void RelaxationSweepU8(struct KXRelaxationRun* run, KXImage* readCopy, const KXImage* labels, KXImage* marker,
                       KXImage* markerCopy, int previousCount);
// ---- end of selective filters and the relaxation fill ----

// ---- trace blurs of 8-bit colour images (trace_blur.cpp) ----
// This 8-bit RGBA image := src averaged with samples along paths that follow an angle image
// (1-channel float, 0..255 a full turn, plus `offset` degrees), ceil(length) samples per pixel.
// Images that do not fit leave this image unchanged. Calling thread.
void AngleTraceBlurRGBA8(const KXImage* src, const KXImage* angles, float length, float offset);
