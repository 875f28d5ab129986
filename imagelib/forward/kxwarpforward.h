#pragma once
// The forward (splatting) warp: pushes every pixel of a 4-channel source along a 2-channel float
// vector field scaled by `amount` and draws the result into a destination of the source's pixel
// type (8-bit, 16-bit or float). The source grid (every `gridStep` pixels) is displaced, each
// cell cut into two triangles and each triangle scan-converted into the destination:
//   writeRule     1: every pixel the running mean of what lands on it (drawn in parallel bands);
//                 any other value: triangles composited over each other in scan order
//   columnDir,    1: scan left to right / top to bottom, any other value the reverse (compositing
//   rowDir        rule only; the scan order decides what ends in front)
//   traversal     1: by grid rows, any other value by grid columns
//   sampling      1: bilinear source samples, any other value the nearest sample (grid step 1
//                 without a mip-map interpolates the corner colours either way)
//   supersample   1 to 4: with `bigRender` drawn at that factor and box-filtered down, otherwise
//                 factor x factor passes at sub-pixel offsets averaged
//   matte         optional 8-bit 1-channel image of the destination's size: the covered fraction
//                 of each pixel (0 to 255); a matte also draws the whole source grid, where
//                 otherwise only the box of the source's visible pixels is drawn
//   useMipMap,    sample a mip-map of the source, the level of detail shifted by the bias
//   lodBias
//   mask          optional 8-bit 1-channel image of the source's size: at grid step 1, walking by
//                 rows, only triangles whose three grid points it covers are drawn
// Values keep the source's units. The destination's previous content is lost; source and
// destination may differ in size. A field whose largest component is at most 0.0001 (or an
// amount below 0.00001) copies the source and fills the matte with 255.
//
// Returns 1 when the destination was written, 0 when the images were refused, with the line
// "can't warp image, input files not of correct types and sizes" on standard error and nothing
// touched. Throws KXErr 1 when memory runs out, 6 when the progress chain aborts, or a failing
// band's code, after freeing everything it took.
class KXImage;
class QNIdleAndProgressClass;

int KXWarpForward(KXImage* dst, KXImage* src, KXImage* field, int writeRule, int supersample, float amount,
                  int gridStep, int columnDir, int rowDir, int traversal, int sampling,
                  QNIdleAndProgressClass* progress, KXImage* matte, bool bigRender, bool useMipMap, float lodBias,
                  KXImage* mask);

// KXWarpForward with a filter mode: 2 a mip-map with bias -0.5, 3 a mip-map with bias 0, any
// other value (1 for none) no mip-map.
int KXWarpForwardFiltered(KXImage* dst, KXImage* src, KXImage* field, int writeRule, int supersample, float amount,
                          int gridStep, int columnDir, int rowDir, int traversal, int sampling,
                          QNIdleAndProgressClass* progress, KXImage* matte, bool bigRender, int filterMode,
                          KXImage* mask);

// The sub-pixel offsets of pass `pass` of factor a (x varying fastest: 0, -1/a, ..., then the
// next row of offsets) and the share of the caller's progress it reports into.
void WarpPassOffsets(int factor, int pass, float* offsetX, float* offsetY, float* rangeStart, float* rangeEnd);
