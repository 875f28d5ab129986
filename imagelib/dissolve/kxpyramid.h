#pragma once
// Image pyramids of one channel: the band-pass (Laplacian) pyramid, the Gaussian pyramid and a
// pyramid of smoothed unit steps, with the multiresolution blend of two Laplacian pyramids.
//
// Every level is a top-down 1-channel float image. Level 0 has the pyramid's size, each further
// level half the one before (integer division); levels are added while both halved sides stay
// above 9. Level values keep the scale of the source channel (0..255 or 0..65535).
//
// Argument mismatches (sizes, a channel the image does not have) write "can't make laplacian
// pyramid" on standard error and change nothing; a failed allocation raises KXErr 1.
#include "imagelib/core/kximage.h"

// Levels of a pyramid of the given size (at least 1).
int KXPyramidLevelCount(int width, int height);

class LaplacePyramid : public QNMem {
public:
    // Allocates every level (no pixel values written); KXErr 1 when memory runs out.
    LaplacePyramid(int width, int height);
    virtual ~LaplacePyramid();
    LaplacePyramid(const LaplacePyramid&) = delete;
    LaplacePyramid& operator=(const LaplacePyramid&) = delete;

    // Decomposes a channel of an 8-bit or 16-bit image of the pyramid's size: every level but the
    // last holds a Gaussian level minus the upsampled next one, the last the coarsest Gaussian.
    void Build(const KXImage* image, int channel);
    // Sums the levels back up (destroying the decomposition) and writes level 0, clamped and
    // rounded, into a channel of an 8-bit or 16-bit image; other pixel types are left silently.
    void Collapse(KXImage* image, int channel);

    KXImage** levels = nullptr;
    int count = 0;
    int width = 0;
    int height = 0;
};

class GaussPyramid : public QNMem {
public:
    GaussPyramid(int width, int height);
    virtual ~GaussPyramid();
    GaussPyramid(const GaussPyramid&) = delete;
    GaussPyramid& operator=(const GaussPyramid&) = delete;

    // Level 0 the channel's values, each further level the one before blurred and halved.
    // Images neither 8-bit nor 16-bit are left silently.
    void Build(const KXImage* image, int channel);

    KXImage** levels = nullptr;
    int count = 0;
    int width = 0;
    int height = 0;
};

// One-row profiles, each a unit step smoothed in proportion to its level's length and scaled to
// run from exactly 0 to exactly 1: the weight of the first image of a dissolve at a time, level
// by level, softer on coarse levels. Built for the shorter side of an image, its levels have the
// count and the shorter sides of that image's Laplacian pyramid.
class GaussStepOneDPyramid : public QNMem {
public:
    explicit GaussStepOneDPyramid(int length);
    virtual ~GaussStepOneDPyramid();
    GaussStepOneDPyramid(const GaussStepOneDPyramid&) = delete;
    GaussStepOneDPyramid& operator=(const GaussStepOneDPyramid&) = delete;

    // The profile of level k at relative position x, linearly interpolated; x is clamped to
    // [0, 1] (not a number reads as 0).
    float Lookup(int k, float x) const;

    KXImage** levels = nullptr;
    int count = 0;
    int length = 0;

private:
    void InitProfiles();
};

// Blends A and B level by level, A's level k weighted by the step pyramid's Lookup(k, t) (t is
// the weight of A), and writes the collapse of the blend into a channel of an 8-bit or 16-bit out
// image of A's size; other pixel types return silently. B must have A's size and the step pyramid
// at least A's level count. A, B and the step pyramid are not changed.
void KXBlendLaplacePyramids(KXImage* out, int channel, const LaplacePyramid* a, const LaplacePyramid* b,
                            const GaussStepOneDPyramid* steps, float t);

// The corner-aligned bilinear resampling of a 1-channel source of any pixel type into every
// pixel of a 1-channel float destination. A side of one pixel reads its single column or row.
void KXUpsampleBilinear(KXImage* destination, const KXImage* source);
// image += other, pixel by pixel, for two 1-channel float images of one size.
void KXAddFloatImage(KXImage* image, const KXImage* other);
// out = b + w (a - b), pixel by pixel, for three 1-channel float images of one size.
void KXLerpFloatImages(KXImage* out, const KXImage* a, const KXImage* b, float w);
