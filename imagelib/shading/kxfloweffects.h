#pragma once
// Complete flow effects on the flow accumulation blur and the uv lookups: a blur along vectors
// that a vector image carries as colour codes, a refraction-like smear along the slopes of a
// height map, and a texture mapped through a uv image with a set-up view of its crop.
//
// All three return 0, or the code of the KXErr that stopped them (1 out of memory, 5 unfit or
// missing images, 6 aborted through the progress chain); they never throw and free every work
// image on every path. An image counts as absent when it is null or has no pixels. The blur
// settings (method ... sharpen mode) go unchanged to KXFlowAccumulateBlur, whose header says what
// they do; `progress` is the parent of the progress object handed to the blur.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnimage.h"
#include "imagelib/core/qnprogress.h"

// Blurs a picture along the vectors of a vector image (red and green code x and y around
// mid-range, `maxDisplacement` the full-scale code), or re-encodes those vectors.
//   source, second  the picture and the vector image. The swap flag makes the source the
//                   vector image: in mode 1 the second image is then the picture, in modes 2 and
//                   up the vector image is its own picture (the second image, when there is one,
//                   only gives the result's size). A missing vector image fills dst with opaque
//                   red (mode 1 swapped), green (mode 1) or magenta (modes 2 and up): result 0.
//   mode            1 blur the premultiplied picture; 2 blur the picture's own normalised
//                   coordinates (a uv pass); 3 the processed vectors times the amount as a vector
//                   image (blue 0, alpha full); 4 and up blur the picture as it is, into a start
//                   image that is the vector image with its alpha in blue. 0 or below: 5, nothing
//                   written. Amount 0 in modes 1 and 2 gives the picture (or uv pass) unblurred.
//   weightImage,    a per-pixel factor of the vectors: weightSource 1 to 4 takes the red, green,
//   weightMode,     blue or alpha of the weight image (or, when it is absent, of the vector
//   weightSource,   image) as 0..1; weight mode 1 multiplies it by weightScale, any other mode
//   weightScale     makes it 2 weightScale (w + 0.5). Any other weight source weights nothing.
//                   A weight image of another size than the vector image fills dst with
//                   (0.5, 0, 0, 0.8) (on 16-bit the colour in the range 0..32768): result 0.
//   angle           rotates every vector, degrees; flowBlur above 0.01 blurs the vectors (in
//                   modes 3 and up the vector image too); scaleX, scaleY scale them; the edge
//                   flag also zeroes the flow's border.
// dst (4 channels, 8-bit, 16-bit or float) receives the result unpremultiplied. The caller's
// images are only read. No dst or source, or a source or second image without 4 channels: 5.
int KXVectorImageBlur(KXImage* dst, KXImage* source, KXImage* second, KXImage* weightImage, int weightMode,
                      int weightSource, float weightScale, unsigned char swap, int mode, int method, float amount,
                      float step, int level, unsigned char edgeFlag, float maxDisplacement, float angle, float flowBlur,
                      float scaleX, float scaleY, int writeRule, int gridStep, int columnDirection, int rowDirection,
                      int traversal, int bilinear, unsigned char bigRender, int filterMode, float sharpenMode,
                      QNIdleAndProgressClass* progress);

// Blurs a picture along a flow made from the normals of a height map: the luminance of
// `heightImage`, or of the source when it is absent, raised by heightScale (below 1 the relief is
// inverted), blurred by heightBlur x sqrt(map width); a fully tilted normal moves by
// maxDisplacement. angle, flowBlur, scaleX, scaleY and the edge flag act on the flow as in
// KXVectorImageBlur. The source (4 channels) is premultiplied in place and dst (4 channels,
// 8-bit, 16-bit or float) receives the premultiplied result; amount 0 gives the premultiplied
// source. A height map of another size than the source leaves the images to the blur's size
// check. No dst or source, or a source without 4 channels: 5.
int KXHeightFieldBlur(KXImage* dst, KXImage* source, KXImage* heightImage, float heightScale, float heightBlur,
                      int method, float amount, float step, int level, unsigned char edgeFlag, float maxDisplacement,
                      float angle, float flowBlur, float scaleX, float scaleY, int writeRule, int gridStep,
                      int columnDirection, int rowDirection, int traversal, int bilinear, unsigned char bigRender,
                      int filterMode, float sharpenMode, QNIdleAndProgressClass* progress);

// Maps a texture (4 channels, dst's pixel type) through a 4-channel uv image (u in red, v in
// green, 0..1; alpha the coverage; centred into dst's size when it has another size) into dst
// (4 channels, 8-bit, 16-bit or float), which is cleared first.
//   mode    1 anisotropic lookup with the tiling settings below, 2 set-up view (the whole
//           texture over dst with the crop rectangle drawn in cyan), 3 the lookup's diagnostic
//           view (u, v, tears, alpha); any other mode draws nothing
//   crop    x0..x1, y0..y1 in dst coordinates picks the part of the texture to map (either order;
//           the whole of dst, compared exactly, takes the texture as it is). A crop narrower or
//           lower than 2 texture pixels leaves dst transparent black: result 0.
//   flip    1 or 3 mirrors the texture in u, 2 or 3 in v; mirrorU, mirrorV of exactly 1.0 repeat
//           it mirrored; offsetU, offsetV are subtracted before the coordinates wrap
// The texture is premultiplied in place when it is mapped uncropped; the uv image is only read.
// No dst, no texture, a texture without 4 channels or (outside mode 2) no uv image or one
// without 4 channels of 8-bit, 16-bit or float: 5; so is a texture of another pixel type than
// dst in the modes that look it up.
int KXUVTextureMap(KXImage* dst, KXImage* uv, KXImage* texture, int mode, unsigned char useMipMap, float blend,
                   int flip, float cropX0, float cropX1, float cropY0, float cropY1, float scaleU, float scaleV,
                   float mirrorU, float mirrorV, float offsetU, float offsetV, float tearThreshold,
                   QNIdleAndProgressClass* progress);

// The effects on handles; a null handle, or one without an image of non-zero size, passes none.
int QNVectorImageBlur(QNImage* dst, QNImage* source, QNImage* second, QNImage* weightImage, int weightMode,
                      int weightSource, float weightScale, unsigned char swap, int mode, int method, float amount,
                      float step, int level, unsigned char edgeFlag, float maxDisplacement, float angle, float flowBlur,
                      float scaleX, float scaleY, int writeRule, int gridStep, int columnDirection, int rowDirection,
                      int traversal, int bilinear, unsigned char bigRender, int filterMode, float sharpenMode,
                      QNIdleAndProgressClass* progress);
int QNHeightFieldBlur(QNImage* dst, QNImage* source, QNImage* heightImage, float heightScale, float heightBlur,
                      int method, float amount, float step, int level, unsigned char edgeFlag, float maxDisplacement,
                      float angle, float flowBlur, float scaleX, float scaleY, int writeRule, int gridStep,
                      int columnDirection, int rowDirection, int traversal, int bilinear, unsigned char bigRender,
                      int filterMode, float sharpenMode, QNIdleAndProgressClass* progress);
int QNUVTextureMap(QNImage* dst, QNImage* uv, QNImage* texture, int mode, unsigned char useMipMap, float blend,
                   int flip, float cropX0, float cropX1, float cropY0, float cropY1, float scaleU, float scaleV,
                   float mirrorU, float mirrorV, float offsetU, float offsetV, float tearThreshold,
                   QNIdleAndProgressClass* progress);
