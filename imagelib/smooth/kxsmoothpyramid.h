#pragma once
// KXSmoothPyramid: a 1-channel float image at falling resolutions, each level the one below it
// blurred and halved, read at any level-0 position and any fractional level between 0 and the top.
// Variable smoothing and detail enhancement read the image's own pyramid per pixel.
#include "imagelib/core/kximage.h"
#include "imagelib/core/qnmem.h"
#include "imagelib/core/qnprogress.h"

// One fractional level of a pyramid made ready for reads at many positions: the two levels, their
// corner-aligned scales and the weight of the upper one. A level that cannot be read gives 0.
struct KXSmoothPyramidRead {
    const KXImage* lower = nullptr;
    const KXImage* upper = nullptr;
    double lowerScaleX = 0.0, lowerScaleY = 0.0, upperScaleX = 0.0, upperScaleY = 0.0;
    float weight = 0.0f;
    float At(float x, float y) const;
};

class KXSmoothPyramid : public QNMem {
public:
    // Allocates every level (contents undefined until Build). Only a failure to allocate the level
    // array throws; a level that cannot be made leaves no level at all and its code in `error`.
    KXSmoothPyramid(int width, int height, int minimumSize, int channels, int pixelType);
    virtual ~KXSmoothPyramid();

    KXSmoothPyramid(const KXSmoothPyramid&) = delete;
    KXSmoothPyramid& operator=(const KXSmoothPyramid&) = delete;

    // Levels that exist with pixel data, counted from level 0.
    int CountLevels() const;
    // Stores CountLevels in the usable count that Sample consults, and returns it.
    int UpdateLevelCount();
    // Level 0 := the input (copied when it has level 0's size, else resampled from a 1-channel
    // float input); each further level := the one below, blurred (radius 5) and resampled.
    void Build(const KXImage* input);
    // Value at a level-0 position and a fractional level; 0 at or above the top usable level.
    float Sample(float x, float y, float level) const;
    // The reads of one level, for loops that sample it at many positions.
    KXSmoothPyramidRead PrepareRead(float level) const;
    // KXCopyImage(dst, level index); nothing for an index outside the levels.
    void CopyLevel(KXImage* dst, int index) const;

    // Smooths a 1-channel float image in place by an 8-bit amount map (0 none, 255 strongest), in
    // passes of at most 64, the map squared after each pass. `progress` (or null) is polled for
    // an abort before each pass, its fraction left where it was. Once a whole pass changes
    // neither the image nor the map, every further whole pass is that same pass: the last pass
    // follows at once.
    void VariableSmooth(KXImage* image, const KXImage* amountMap, float amount,
                        QNIdleAndProgressClass* progress = nullptr);
    // One pass on a pyramid already built from the image.
    void VariableSmoothPass(KXImage* image, const KXImage* amountMap, float amount);
    // image(x, y) := Sample(x, y, (map / 255) n k) over the part map and image share.
    void SmoothByAmountMap(KXImage* image, const KXImage* amountMap, float levelFactor);
    // Builds the pyramid from the image and sharpens it by the strength (a negative one softens).
    void EnhanceDetail(KXImage* image, float amount, float strength);
    // One pass on an already built pyramid.
    void EnhanceDetailPass(KXImage* image, float amount, float weight);
    // v := v + weight (mean of eight samples at levels a/8, 2a/8, ..., a  -  v).
    void AccumulateDetail(KXImage* image, float levelFactor, float weight);

    KXImage** levels = nullptr;
    int error = 0;
    int width = 0;
    int height = 0;
    int lastColumn = -1;
    int lastRow = -1;
    int levelCount = 0;
    int usableLevelCount = 0;
};

// The level factor of an amount A: 0.8 sqrt(A / 128), rounded to single precision.
float KXSmoothLevelFactor(float amount);

// Corner-aligned bilinear resize of a 1-channel float image into another of any size; images of
// another kind are left alone.
void ResampleFloatBilinear(KXImage* dst, const KXImage* src);
